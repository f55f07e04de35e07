#pragma once
// The decoder switched as the translator uses it (b and negu on, the other
// pseudo forms off) for the life of the object; the previous switches return after.
#include "rabbitizer.hpp"

namespace translator_test {

class TranslatorDecoderConfig {
public:
    TranslatorDecoderConfig() {
        auto& p = RabbitizerConfig_Cfg.pseudos;
        p.enablePseudos = p.pseudoB = p.pseudoNegu = true;
        p.pseudoBeqz = p.pseudoBnez = p.pseudoMove = p.pseudoNot = p.pseudoBal = false;
    }
    ~TranslatorDecoderConfig() { RabbitizerConfig_Cfg = saved_; }
    TranslatorDecoderConfig(const TranslatorDecoderConfig&) = delete;
    TranslatorDecoderConfig& operator=(const TranslatorDecoderConfig&) = delete;

private:
    RabbitizerConfig saved_ = RabbitizerConfig_Cfg;
};

} // namespace translator_test
