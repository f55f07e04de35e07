#include "rabbitizer/RabbitizerConfig.h"

// Every pseudo form on by default; the translator switches some off before use.
RabbitizerConfig RabbitizerConfig_Cfg = {
    {true, true, true, true, true, true, true, true},
    {false},
    {11},
};
