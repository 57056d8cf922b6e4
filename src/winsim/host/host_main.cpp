// Placeholder native command line.
int main() { return 0; }
