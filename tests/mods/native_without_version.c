// A native library without the interface version export.
int answer(void) { return 7; }
