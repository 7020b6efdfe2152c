// The program: starts the application object and runs until the main window closes.
int main() { return 0; }
