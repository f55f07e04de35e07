// A native mod library that says which interface it was built for.
int mavlen_api_version = 1;
int answer(void) { return 42; }
