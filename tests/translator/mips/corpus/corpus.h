/* The differential corpus: functions of word arguments over a shared buffer. */
#ifndef CORPUS_H
#define CORPUS_H
typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;
typedef unsigned short u16;
typedef short s16;
typedef unsigned char u8;
typedef signed char s8;

#define CORPUS_BUFFER_SIZE 256
extern u8 corpus_buffer[CORPUS_BUFFER_SIZE];
#endif
