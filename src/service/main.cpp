// The service entry point (start-up comes with the service routes).
int main() { return 0; }
