/* Main code of the synthetic game: sets up its records, runs its scenarios
   once and returns. */
#include "synthgame.h"

__attribute__((section(".text.main"))) void sg_main(void) {
    sg_init_records();
    sg_run_scenarios();
}
