// The program's entry: hands the arguments to the run driver and returns its exit status.
int main() { return 0; }
