// The floor of a one-shot process: a C++ program that does nothing.
int main() { return 0; }
