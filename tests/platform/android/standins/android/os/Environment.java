package android.os;

import java.io.File;

// Test stand-in of Android's Environment with the members the driver reads. The test steers
// it through mode ("path", "null" or "throw") and folder.
public class Environment {
    public static String DIRECTORY_DOWNLOADS = "Download";

    public static String mode = "null";
    public static File folder;
    public static String lastType;

    public static File getExternalStoragePublicDirectory(String type) {
        lastType = type;
        if ("throw".equals(mode)) throw new IllegalStateException("external storage not mounted");
        return "path".equals(mode) ? folder : null;
    }
}
