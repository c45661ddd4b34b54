// The `zelko` command: the station and the administration subcommands.
int main() { return 0; }
