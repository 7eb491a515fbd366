// A program that the loader refuses to start: it needs a library it is given no path to.

int absent_library_answer();

int main() { return absent_library_answer(); }
