/* A mod that replaces the test game's report function with a call into an
   optional dependency that is not installed. */
extern void absent_function(void);

void optional_report(void) { absent_function(); }
