#pragma once
// Runs slider_model.py (SLIDER_MODEL: the interpreter and the script) on a
// list of scenarios and returns its answer; see the script for the format.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace widget_test {

inline nlohmann::json run_slider_model(const nlohmann::json& scenarios) {
    // One file per process and call: the slider tests run side by side.
    static int calls = 0;
    const std::string path = ::testing::TempDir() + "slider_model_queries_" + std::to_string(getpid()) + "_" +
                             std::to_string(calls++) + ".json";
    std::ofstream(path) << scenarios.dump();
    std::string out;
    if (FILE* pipe = popen((std::string(SLIDER_MODEL) + " " + path).c_str(), "r")) {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    std::remove(path.c_str());
    return nlohmann::json::parse(out, nullptr, false);
}

} // namespace widget_test
