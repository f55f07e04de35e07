/* Freestanding code defines the C library's names itself: the tool must still
   give C that compiles when functions are named after their symbols. */
typedef unsigned int size_t;

void* memcpy(void* to, const void* from, size_t n) {
    unsigned char* d = to;
    const unsigned char* s = from;
    while (n--) *d++ = *s++;
    return to;
}

void* memset(void* to, int value, size_t n) {
    unsigned char* d = to;
    while (n--) *d++ = (unsigned char)value;
    return to;
}

int table[8] = {1, 2, 3, 4, 5, 6, 7, 8};

int sum_copy(int count) {
    int local[8];
    int total = 0;
    memset(local, 0, sizeof local);
    memcpy(local, table, (size_t)count * sizeof(int));
    for (int i = 0; i < 8; ++i) total += local[i];
    return total;
}
