package zr24test;

import com.nativePackage.nativeLib.ZefaDroidClass;
import com.sun.net.httpserver.HttpExchange;
import com.sun.net.httpserver.HttpServer;
import com.sun.net.httpserver.HttpsConfigurator;
import com.sun.net.httpserver.HttpsServer;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.security.KeyStore;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;
import javax.net.ssl.KeyManagerFactory;
import javax.net.ssl.SSLContext;

// The Java test host of the Android layer: loads the test copy of the library the way the
// host application does and runs each check, printing PASS or FAIL per check.
// Arguments: library path, "standins" or "bare" (whether the Android stand-ins are on the
// class path) or "library" (the delivered library, stand-ins on the class path), the logcat
// record file, a work folder, a PKCS12 key store for HTTPS, and for "library" the probe
// library that binds the add-in's exports.
public final class AndroidLayerTest {
    private static final String JAVA_EXCEPTION = "Исключение Java при HTTP-запросе";

    private static int failures = 0;
    private static File logcatFile;
    private static File work;

    interface Check {
        void run() throws Exception;
    }

    record Logcat(int priority, String tag, String text) {}

    public static void main(String[] args) throws Exception {
        logcatFile = new File(args[2]);
        work = new File(args[3]);
        ZefaDroidClass.load(args[0]);
        if (args[1].equals("standins")) {
            runWithStandIns(new File(args[4]));
        } else if (args[1].equals("library")) {
            runWithLibrary(args[5]);
        } else {
            check("directory without the Android classes is the temporary one", AndroidLayerTest::bareDirectory);
            check("no mark folder without the Android classes", AndroidLayerTest::bareMarkFolder);
        }
        System.out.println(failures == 0 ? "ALL PASSED" : failures + " FAILED");
        System.exit(failures == 0 ? 0 : 1);
    }

    static void runWithStandIns(File keyStore) throws Exception {
        check("JNI_OnLoad traces", () -> expect(logcat().contains(new Logcat(4, "ZefaDroid", "JNI_OnLoad()")), "no JNI_OnLoad() line"));
        check("native thread is attached once, then found", AndroidLayerTest::nativeThreadAttach);
        check("a Java thread gets its env without attaching", AndroidLayerTest::javaThreadEnv);
        check("no env after unload", () -> expect(AndroidNatives.envAfterUnload(), "env after JNI_OnUnload"));
        check("NativeTrace writes the text unchanged", AndroidLayerTest::nativeTrace);
        check("logger directory from Download, notice once", AndroidLayerTest::loggerInDownload);
        check("directory sources in order", AndroidLayerTest::directorySources);
        check("mark folder under the no-backup folder", AndroidLayerTest::markFolder);
        check("log lines reach logcat with their priority", AndroidLayerTest::logcatPriorities);
        check("HTTP client against a loopback server", AndroidLayerTest::httpExchanges);
        check("HTTP header order on the wire", AndroidLayerTest::headerOrder);
        check("self-signed HTTPS is refused", () -> selfSignedHttps(keyStore));
        check("HTTP on one thread leaks no local references", AndroidLayerTest::repeatedRequests);
        check("notice still written once", () -> expect(notices().size() == 1, "notices: " + notices()));
    }

    // The add-in library as delivered: loaded by the host's Java side, then bound by 1C
    // through its exports (by the probe library, which knows nothing else of it).
    static void runWithLibrary(String probe) throws Exception {
        check("JNI_OnLoad traces", () -> expect(logcat().contains(new Logcat(4, "ZefaDroid", "JNI_OnLoad()")), "no JNI_OnLoad() line"));
        check("NativeTrace writes the text unchanged", AndroidLayerTest::nativeTrace);
        File download = folder("Download");
        android.os.Environment.mode = "path";
        android.os.Environment.folder = download;
        System.load(probe);
        // A native thread first: the first export call builds the logger, whose directory
        // lookup attaches the thread to reach Java.
        check("exports bound on a native thread", () -> boundExports(AddinProbe.bindOnNativeThread()));
        check("exports bound on a Java thread", () -> boundExports(AddinProbe.bindOnThisThread()));
        check("export calls in the boot log and the daily log", () -> exportLogs(download));
    }

    static void boundExports(String[] steps) {
        List<String> want = List.of("ZefaP_44", "3", "4007", "0");
        expect(List.of(steps).equals(want), "steps " + List.of(steps));
    }

    static void exportLogs(File download) throws Exception {
        File boot = new File(System.getenv("TMPDIR"), "zr24_addin_boot.log");
        String bootText = Files.readString(boot.toPath(), StandardCharsets.UTF_8);
        expect(bootText.contains("[enter] GetClassObject\n") && bootText.contains("[exit] DestroyObject\n"),
               "boot log " + bootText);
        File folder = new File(logFolder(download));
        File[] days = folder.listFiles((dir, name) -> name.startsWith("1C_") && name.endsWith(".log"));
        expect(days != null && days.length == 1, "daily logs in " + folder);
        String day = Files.readString(days[0].toPath(), StandardCharsets.UTF_8);
        expect(day.contains("[Zr24AddInExports] GetClassObject | enter"), "daily log " + day);
        expect(notices().equals(List.of("Каталог логов (Download): " + folder.getPath())),
               "notices " + notices());
        boolean mirrored = false;
        for (Logcat r : logcat()) {
            if (r.tag().equals("ZR24") && r.text().contains("[Zr24AddInExports] GetClassObject | enter")) mirrored = true;
        }
        expect(mirrored, "no logcat line of the export call");
    }

    // ---- JNI binding -----------------------------------------------------------------

    static void nativeThreadAttach() throws Exception {
        int mark = logcat().size();
        String[] got = AndroidNatives.envOnNativeThread();
        expect(!got[0].isEmpty() && got[0].equals(got[1]), "envs " + got[0] + " / " + got[1]);
        expect(got[2].equals("found"), "FindClass on the attached thread: " + got[2]);
        List<String> traces = texts(since(mark), "ZefaDroid");
        List<String> want = List.of("getJniEnv()", "AttachCurrentThreadAsDaemon(), env = " + got[0],
                                    "getJniEnv()", "GetEnv(), env = " + got[0]);
        expect(traces.equals(want), "traces " + traces);
    }

    static void javaThreadEnv() throws Exception {
        int mark = logcat().size();
        String env = AndroidNatives.envOnThisThread();
        List<String> traces = texts(since(mark), "ZefaDroid");
        expect(traces.equals(List.of("getJniEnv()", "GetEnv(), env = " + env)), "traces " + traces);
        expect(env.matches("[0-9A-F]{8}"), "env text " + env);
    }

    static void nativeTrace() throws Exception {
        ZefaDroidClass host = new ZefaDroidClass();
        int mark = logcat().size();
        host.NativeTrace("100% done %s %n");
        host.NativeTrace(null);
        host.NativeTrace("Привет");
        expect(since(mark).equals(List.of(new Logcat(4, "ZefaDroid", "100% done %s %n"),
                                          new Logcat(4, "ZefaDroid", "Привет"))), "records " + since(mark));
    }

    // ---- log directory ---------------------------------------------------------------

    static File folder(String name) throws IOException {
        File f = new File(work, name);
        Files.createDirectories(f.toPath());
        return f;
    }

    static String logFolder(File base) {
        return new File(new File(base, "Velantix"), "1C").getPath();
    }

    static void loggerInDownload() throws Exception {
        File download = folder("Download");
        android.os.Environment.mode = "path";
        android.os.Environment.folder = download;
        String directory = AndroidNatives.loggerDirectory();
        expect(directory.equals(logFolder(download)), "logger directory " + directory);
        expect("Download".equals(android.os.Environment.lastType), "type " + android.os.Environment.lastType);
        expect(notices().equals(List.of("Каталог логов (Download): " + logFolder(download))), "notices " + notices());
    }

    static void directorySources() throws Exception {
        File download = folder("Download2");
        File external = folder("external");
        File internal = folder("internal");
        File blocked = new File(work, "not-a-folder");
        Files.write(blocked.toPath(), new byte[] {1});
        String temp = logFolder(new File(System.getenv("TMPDIR")));

        // Environment mode and folder, ActivityThread mode, external folder, whether it
        // throws, internal folder, the expected directory.
        Object[][] cases = {
            {"path", download, "app", external, false, internal, logFolder(download)},
            {"path", blocked, "app", external, false, internal, logFolder(external)},   // Download not writable
            {"null", null, "app", external, false, internal, logFolder(external)},
            {"throw", null, "app", external, false, internal, logFolder(external)},
            {"null", null, "app", null, false, internal, logFolder(internal)},
            {"throw", null, "app", null, true, internal, logFolder(internal)},
            {"null", null, "app", blocked, false, internal, logFolder(internal)},        // external not writable
            {"null", null, "app", null, false, null, temp},
            {"null", null, "null", external, false, internal, temp},
            {"throw", null, "throw", external, false, internal, temp},
        };
        for (Object[] c : cases) {
            android.os.Environment.mode = (String) c[0];
            android.os.Environment.folder = (File) c[1];
            android.app.ActivityThread.mode = (String) c[2];
            android.app.Application.externalFilesDir = (File) c[3];
            android.app.Application.externalThrows = (Boolean) c[4];
            android.app.Application.filesDir = (File) c[5];
            android.app.Application.lastType = "unset";
            String got = AndroidNatives.resolveLogDirectory();
            expect(got.equals(c[6]), "case " + c[0] + "/" + c[2] + "/" + c[3] + ": " + got + " != " + c[6]);
            if (c[2].equals("app") && !got.equals(logFolder(download))) {
                expect(android.app.Application.lastType == null, "external type " + android.app.Application.lastType);
            }
        }
    }

    // ---- mark folder -----------------------------------------------------------------

    static void markFolder() throws Exception {
        File noBackup = folder("no_backup");
        String marks = new File(new File(new File(noBackup, "Velantix"), "1C"), "marks").getPath();
        // ActivityThread mode, no-backup folder, the expected folder ("" for none).
        Object[][] cases = {
            {"app", noBackup, marks},
            {"app", null, ""},
            {"null", noBackup, ""},
            {"throw", noBackup, ""},
        };
        for (Object[] c : cases) {
            android.app.ActivityThread.mode = (String) c[0];
            android.app.Application.noBackupFilesDir = (File) c[1];
            String got = AndroidNatives.markFolder();
            expect(got.equals(c[2]), "case " + c[0] + "/" + c[1] + ": " + got + " != " + c[2]);
        }
        android.app.ActivityThread.mode = "app";
        android.app.Application.noBackupFilesDir = null;
        // The lookup makes nothing: the mark files make the folder when a mark is first kept.
        expect(!new File(noBackup, "Velantix").exists(), "the lookup made a folder");
        expect(!AndroidNatives.envOnThisThread().isEmpty(), "no env after the lookup");
    }

    static void bareMarkFolder() throws Exception {
        String got = AndroidNatives.markFolder();
        expect(got.isEmpty(), "mark folder " + got);
        expect(!AndroidNatives.envOnThisThread().isEmpty(), "no env after the lookup");
    }

    static void bareDirectory() throws Exception {
        String temp = logFolder(new File(System.getenv("TMPDIR")));
        String got = AndroidNatives.loggerDirectory();
        expect(got.equals(temp), "directory " + got);
        expect(notices().equals(List.of("Каталог логов (temp): " + temp)), "notices " + notices());
        // The VM is still usable from native code: nothing was left pending.
        expect(!AndroidNatives.envOnThisThread().isEmpty(), "no env after the lookup");
    }

    // ---- logger ----------------------------------------------------------------------

    static void logcatPriorities() throws Exception {
        String directory = AndroidNatives.loggerDirectory();
        // driver level, message level, logcat priority (0: nothing), level tag
        Object[][] cases = {
            {6, 0, 6, "error"}, {6, 1, 5, "warning"}, {6, 2, 4, "info"}, {6, 3, 3, "debug"},
            {6, 4, 2, "trace"}, {6, 7, 4, "info"}, {5, 3, 3, "debug"}, {4, 3, 0, ""}, {1, 0, 0, ""},
        };
        int n = 0;
        for (Object[] c : cases) {
            AndroidNatives.setDriverLogLevel((Integer) c[0]);
            String function = "fn" + (n++);
            int mark = logcat().size();
            AndroidNatives.log((Integer) c[1], "AndroidTest", function, "message " + function);
            List<Logcat> got = since(mark);
            String file = dayFileText(directory);
            String tail = " [" + c[3] + "] [AndroidTest] " + function + " | message " + function;
            if ((Integer) c[2] == 0) {
                expect(got.isEmpty(), function + ": logcat " + got);
                expect(!file.contains(" " + function + " |"), function + ": in the file");
                continue;
            }
            expect(got.size() == 1 && got.get(0).priority() == (Integer) c[2] && got.get(0).tag().equals("ZR24")
                   && got.get(0).text().endsWith(tail), function + ": logcat " + got);
            expect(got.size() == 1 && file.contains(got.get(0).text() + "\n"), function + ": file lacks the logcat line");
        }
        AndroidNatives.setDriverLogLevel(6);
        expect(dayFileText(directory).startsWith("\uFEFF"), "day file has no byte-order mark");
    }

    static String dayFileText(String directory) throws IOException {
        File[] files = new File(directory).listFiles((d, name) -> name.startsWith("1C_") && name.endsWith(".log"));
        if (files == null || files.length == 0) return "";
        return Files.readString(files[0].toPath(), StandardCharsets.UTF_8);
    }

    // ---- HTTP ------------------------------------------------------------------------

    record Seen(String method, String path, String contentLength, String userAgent, byte[] body) {}

    static void httpExchanges() throws Exception {
        List<Seen> seen = new ArrayList<>();
        HttpServer server = HttpServer.create(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), 0);
        server.createContext("/", exchange -> {
            byte[] body = exchange.getRequestBody().readAllBytes();
            synchronized (seen) {
                seen.add(new Seen(exchange.getRequestMethod(), exchange.getRequestURI().toString(),
                                  exchange.getRequestHeaders().getFirst("Content-Length"),
                                  exchange.getRequestHeaders().getFirst("User-Agent"), body));
            }
            String path = exchange.getRequestURI().getPath();
            switch (path) {
                case "/hello" -> answer(exchange, 200, "hello");
                case "/upload" -> answer(exchange, 201, "stored " + body.length);
                case "/redirect" -> {
                    exchange.getResponseHeaders().add("Location", "/hello");
                    answer(exchange, 302, "");
                }
                default -> answer(exchange, 404, "no such page");
            }
        });
        server.start();
        String base = "http://127.0.0.1:" + server.getAddress().getPort();
        try {
            String[] got = AndroidNatives.http("GET", base + "/hello", new String[0], new byte[0], 10);
            expectResponse(got, "true", "200", "", "hello");
            Seen get = last(seen);
            expect(get.method().equals("GET") && get.contentLength() == null && get.body().length == 0,
                   "GET sent a body: " + get);
            expect("Velantix ZR24 Driver/1.0".equals(get.userAgent()), "user agent " + get.userAgent());

            byte[] archive = new byte[256];
            for (int i = 0; i < archive.length; i++) archive[i] = (byte) i;
            got = AndroidNatives.http("PUT", base + "/upload", new String[] {"ETag", "abc"}, archive, 10);
            expectResponse(got, "true", "201", "", "stored 256");
            Seen put = last(seen);
            expect(put.method().equals("PUT") && "256".equals(put.contentLength())
                   && java.util.Arrays.equals(put.body(), archive), "PUT body " + put);

            got = AndroidNatives.http("PUT", base + "/upload", new String[0], new byte[0], 10);
            expectResponse(got, "true", "201", "", "stored 0");
            expect("0".equals(last(seen).contentLength()), "empty PUT length " + last(seen).contentLength());

            got = AndroidNatives.http("GET", base + "/missing", new String[0], new byte[0], 10);
            expectResponse(got, "true", "404", "", "no such page");

            got = AndroidNatives.http("GET", base + "/redirect", new String[0], new byte[0], 10);
            expectResponse(got, "true", "200", "", "hello");
            expect(last(seen).path().equals("/hello"), "redirect not followed");

            int before = seen.size();
            got = AndroidNatives.http("GET", base + "/hello", new String[] {"X-Bad", "a\r\nInjected: yes"}, new byte[0], 10);
            expectResponse(got, "false", "0", JAVA_EXCEPTION, "");
            expect(seen.size() == before, "a refused header still sent a request");

            got = AndroidNatives.http("GET", "not a url", new String[0], new byte[0], 10);
            expectResponse(got, "false", "0", JAVA_EXCEPTION, "");

            File local = new File(work, "local.txt");
            Files.writeString(local.toPath(), "local file");
            got = AndroidNatives.http("GET", local.toURI().toString(), new String[0], new byte[0], 10);
            expectResponse(got, "false", "0", "openConnection failed", "");
        } finally {
            server.stop(0);
        }
        int closedPort;
        try (ServerSocket s = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            closedPort = s.getLocalPort();
        }
        String[] got = AndroidNatives.http("GET", "http://127.0.0.1:" + closedPort + "/", new String[0], new byte[0], 5);
        expectResponse(got, "false", "0", JAVA_EXCEPTION, "");
    }

    static void headerOrder() throws Exception {
        try (ServerSocket listener = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            StringBuilder request = new StringBuilder();
            Thread peer = new Thread(() -> {
                try (Socket s = listener.accept()) {
                    InputStream in = s.getInputStream();
                    ByteArrayOutputStream head = new ByteArrayOutputStream();
                    while (!head.toString(StandardCharsets.ISO_8859_1).endsWith("\r\n\r\n")) {
                        int b = in.read();
                        if (b < 0) break;
                        head.write(b);
                    }
                    request.append(head.toString(StandardCharsets.ISO_8859_1));
                    s.getOutputStream().write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"
                        .getBytes(StandardCharsets.ISO_8859_1));
                } catch (IOException e) {
                    request.append("peer failed: ").append(e);
                }
            });
            peer.start();
            String[] got = AndroidNatives.http("GET", "http://127.0.0.1:" + listener.getLocalPort() + "/order",
                                               new String[] {"B-Second", "2", "A-First", "1"}, new byte[0], 10);
            peer.join();
            expectResponse(got, "true", "200", "", "ok");
            String text = request.toString();
            int agent = text.indexOf("User-Agent: Velantix ZR24 Driver/1.0\r\n");
            int first = text.indexOf("A-First: 1\r\n");
            int second = text.indexOf("B-Second: 2\r\n");
            expect(agent >= 0 && agent < first && first < second, "request head:\n" + text);
        }
    }

    static void selfSignedHttps(File keyStoreFile) throws Exception {
        KeyStore keyStore = KeyStore.getInstance("PKCS12");
        try (FileInputStream in = new FileInputStream(keyStoreFile)) {
            keyStore.load(in, "zr24test".toCharArray());
        }
        KeyManagerFactory keys = KeyManagerFactory.getInstance(KeyManagerFactory.getDefaultAlgorithm());
        keys.init(keyStore, "zr24test".toCharArray());
        SSLContext tls = SSLContext.getInstance("TLS");
        tls.init(keys.getKeyManagers(), null, null);
        HttpsServer server = HttpsServer.create(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), 0);
        server.setHttpsConfigurator(new HttpsConfigurator(tls));
        AtomicInteger served = new AtomicInteger();
        server.createContext("/", exchange -> {
            served.incrementAndGet();
            answer(exchange, 200, "secret");
        });
        server.start();
        try {
            String[] got = AndroidNatives.http("GET", "https://127.0.0.1:" + server.getAddress().getPort() + "/slot",
                                               new String[0], new byte[0], 10);
            expectResponse(got, "false", "0", JAVA_EXCEPTION, "");
            expect(served.get() == 0, "the untrusted server answered a request");
        } finally {
            server.stop(0);
        }
    }

    static void repeatedRequests() throws Exception {
        HttpServer server = HttpServer.create(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), 0);
        server.createContext("/", exchange -> answer(exchange, 200, "x"));
        server.start();
        try {
            int ok = AndroidNatives.httpRepeated("http://127.0.0.1:" + server.getAddress().getPort() + "/", 40);
            expect(ok == 40, "ok exchanges " + ok);
        } finally {
            server.stop(0);
        }
    }

    static void answer(HttpExchange exchange, int status, String body) throws IOException {
        byte[] bytes = body.getBytes(StandardCharsets.UTF_8);
        exchange.sendResponseHeaders(status, bytes.length == 0 ? -1 : bytes.length);
        try (OutputStream out = exchange.getResponseBody()) {
            out.write(bytes);
        }
    }

    static Seen last(List<Seen> seen) {
        synchronized (seen) {
            return seen.get(seen.size() - 1);
        }
    }

    static void expectResponse(String[] got, String ok, String status, String error, String body) {
        String hexBody = hex(body.getBytes(StandardCharsets.UTF_8));
        expect(got[0].equals(ok) && got[1].equals(status) && got[2].equals(error) && got[3].equals(hexBody),
               "response {" + String.join(", ", got) + "}, want {" + ok + ", " + status + ", " + error + ", " + hexBody + "}");
    }

    static String hex(byte[] bytes) {
        StringBuilder out = new StringBuilder();
        for (byte b : bytes) out.append(String.format("%02x", b & 0xff));
        return out.toString();
    }

    // ---- logcat records and checks ---------------------------------------------------

    static List<Logcat> logcat() throws IOException {
        List<Logcat> records = new ArrayList<>();
        if (!logcatFile.exists()) return records;
        for (String line : Files.readAllLines(logcatFile.toPath(), StandardCharsets.UTF_8)) {
            String[] parts = line.split("\t", 3);
            String text = parts[2].replace("\\n", "\n").replace("\\\\", "\\");
            records.add(new Logcat(Integer.parseInt(parts[0]), parts[1], text));
        }
        return records;
    }

    static List<Logcat> since(int mark) throws IOException {
        List<Logcat> all = logcat();
        return new ArrayList<>(all.subList(mark, all.size()));
    }

    static List<String> texts(List<Logcat> records, String tag) {
        List<String> out = new ArrayList<>();
        for (Logcat r : records) if (r.tag().equals(tag)) out.add(r.text());
        return out;
    }

    static List<String> notices() throws IOException {
        List<String> out = new ArrayList<>();
        for (Logcat r : logcat()) {
            if (r.tag().equals("ZR24") && r.text().startsWith("Каталог логов (")) out.add(r.text());
        }
        return out;
    }

    static void expect(boolean condition, String message) {
        if (!condition) throw new AssertionError(message);
    }

    static void check(String name, Check body) {
        try {
            body.run();
            System.out.println("PASS " + name);
        } catch (Throwable t) {
            failures++;
            System.out.println("FAIL " + name + ": " + t.getMessage());
        }
    }
}
