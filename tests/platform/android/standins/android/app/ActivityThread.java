package android.app;

// Test stand-in of Android's ActivityThread with the member the driver calls. The test
// steers it through mode ("app", "null" or "throw").
public final class ActivityThread {
    public static String mode = "app";
    public static final Application application = new Application();

    public static Application currentApplication() {
        if ("throw".equals(mode)) throw new IllegalStateException("no application");
        return "app".equals(mode) ? application : null;
    }
}
