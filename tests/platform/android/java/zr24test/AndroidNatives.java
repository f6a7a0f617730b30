package zr24test;

// The test library's native methods: the Android layer called as the driver calls it.
final class AndroidNatives {
    private AndroidNatives() {}

    static native String[] envOnNativeThread();
    static native String envOnThisThread();
    static native boolean envAfterUnload();
    static native String resolveLogDirectory();
    static native String loggerDirectory();
    static native String markFolder();
    static native void log(int level, String component, String function, String message);
    static native void setDriverLogLevel(int level);
    static native String[] http(String method, String url, String[] headers, byte[] body, int timeoutSeconds);
    static native int httpRepeated(String url, int times);
}
