/* Calls of the port's natives at their fixed guest addresses, as the patches
   make them: through a pointer to the address, so the call leaves the code. */
typedef unsigned int (*word_native)(unsigned int, unsigned int, unsigned int);
typedef unsigned long long (*hash_native)(unsigned int, unsigned int);
typedef float (*float_native)(float);

unsigned int call_word(unsigned int address, unsigned int a0, unsigned int a1, unsigned int a2) {
    return ((word_native)address)(a0, a1, a2);
}

unsigned long long call_hash(unsigned int address, unsigned int a0, unsigned int a1) {
    return ((hash_native)address)(a0, a1);
}

float call_float(unsigned int address, float f) {
    return ((float_native)address)(f);
}
