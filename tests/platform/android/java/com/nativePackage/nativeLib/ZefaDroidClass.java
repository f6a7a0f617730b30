package com.nativePackage.nativeLib;

// Test copy of the host application's class: it loads the library (the VM then calls
// JNI_OnLoad) and declares the native trace method the library exports.
public class ZefaDroidClass {
    public static void load(String libraryPath) {
        System.load(libraryPath);
    }

    public native void NativeTrace(String text);
}
