package android.app;

import java.io.File;

// Test stand-in of Android's Application with the folder methods the driver calls. A null
// folder answers null; externalThrows makes the external folder raise.
public class Application {
    public static File externalFilesDir;
    public static File filesDir;
    public static File noBackupFilesDir;
    public static boolean externalThrows;
    public static String lastType = "unset";

    public File getExternalFilesDir(String type) {
        lastType = type;
        if (externalThrows) throw new SecurityException("no external storage permission");
        return externalFilesDir;
    }

    public File getFilesDir() {
        return filesDir;
    }

    public File getNoBackupFilesDir() {
        return noBackupFilesDir;
    }
}
