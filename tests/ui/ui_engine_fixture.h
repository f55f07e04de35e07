/*
 * Starts RmlUi for each test with one 1280 by 720 context and shuts it down afterwards.
 */
#pragma once
// An initialised engine with one context, for the UI core tests.
#include <RmlUi/Core.h>
#include <gtest/gtest.h>
#include <string>

namespace ui_test {

class QuietSystemInterface : public Rml::SystemInterface {
public:
    bool LogMessage(Rml::Log::Type, const Rml::String& message) override {
        last = message;
        return true;
    }
    // Time stands still, so nothing in the engine advances between updates.
    double GetElapsedTime() override { return 0; }
    std::string last;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before Initialise. The interface is a fixture member, so it is still alive
        // when TearDown calls Shutdown.
        Rml::SetSystemInterface(&system);
        ASSERT_TRUE(Rml::Initialise());
        context = Rml::CreateContext("main", Rml::Vector2i(1280, 720));
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override { Rml::Shutdown(); }

    Rml::ElementDocument* Load(const std::string& rml) {
        Rml::ElementDocument* document = context->LoadDocumentFromMemory(rml);
        if (document)
            document->UpdateDocument();
        return document;
    }

    QuietSystemInterface system;
    Rml::Context* context = nullptr;
};

} // namespace ui_test
