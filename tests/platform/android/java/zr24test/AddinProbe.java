package zr24test;

// The probe library's native methods: 1C's binding of the add-in library through its five
// exports. Each answers the steps' results: class names, attach type, interface revision,
// DestroyObject's result (a failed step ends the list with its text).
final class AddinProbe {
    private AddinProbe() {}

    static native String[] bindOnThisThread();
    static native String[] bindOnNativeThread();
}
