// Program entry: replaced by the window shell.
int main() { return 0; }
