// A library that the program beside it needs and cannot find when it is run.

int absent_library_answer() { return 0; }
