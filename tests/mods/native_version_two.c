// A native mod library built for an interface this program does not offer.
int mavlen_api_version = 2;
int answer(void) { return 2; }
