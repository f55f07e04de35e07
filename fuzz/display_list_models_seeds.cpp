// The seed corpus of the model-driving display-list target is that of the display-list
// target: the same small F3DEX2 lists.
#include "display_list_seeds.cpp"
