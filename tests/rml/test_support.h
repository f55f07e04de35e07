/*
 * Gives each engine test a running engine, a captured log, a clock the test sets itself and a
 * listener that writes events down as strings. SetUp installs the system interface before the
 * engine starts, so start-up messages are captured too. A test then loads markup into the one
 * context and checks the messages or the recorded events.
 */
#pragma once
// Shared fixture of the engine tests: an initialised engine whose log is captured.
#include <RmlUi/Core.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>

namespace rml_test {

// What a shell command writes on its standard output.
inline std::string RunCommand(const std::string& command) {
	std::string out;
	// If the pipe cannot be opened the result is an empty string, the same as for a command that
	// prints nothing.
	if (FILE* pipe = popen(command.c_str(), "r")) {
		char buffer[4096];
		size_t n;
		while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
			out.append(buffer, n);
		pclose(pipe);
	}
	return out;
}

class CapturingSystemInterface : public Rml::SystemInterface {
public:
	bool LogMessage(Rml::Log::Type type, const Rml::String& message) override {
		messages.push_back({type, message});
		// True tells RmlUi to carry on after the message instead of breaking into the debugger.
		return true;
	}
	double GetElapsedTime() override { return time; }
	bool Logged(const std::string& fragment) const {
		for (const auto& m : messages)
			if (m.second.find(fragment) != std::string::npos)
				return true;
		return false;
	}
	std::vector<std::pair<Rml::Log::Type, Rml::String>> messages;
	double time = 0;
};

// Each test gets a fresh engine and one context "main".
class EngineTest : public ::testing::Test {
protected:
	void SetUp() override {
		Rml::SetSystemInterface(&system);
		ASSERT_TRUE(Rml::Initialise());
		context = Rml::CreateContext("main", Rml::Vector2i(1000, 500));
		ASSERT_NE(context, nullptr);
	}
	// Runs before the fixture's members are destroyed, so the engine can still log through system
	// while it shuts down.
	void TearDown() override { Rml::Shutdown(); }

	Rml::ElementDocument* Load(const std::string& rml) {
		Rml::ElementDocument* document = context->LoadDocumentFromMemory(rml);
		if (document)
			document->UpdateDocument();
		return document;
	}

	CapturingSystemInterface system;
	Rml::Context* context = nullptr;
};

// Records ProcessEvent calls as "label@id/phase".
class RecordingListener : public Rml::EventListener {
public:
	RecordingListener(std::vector<std::string>* log, std::string label) : log_(log), label_(std::move(label)) {}
	void ProcessEvent(Rml::Event& event) override {
		const char* phase = event.GetPhase() == Rml::EventPhase::Capture ? "capture"
			: event.GetPhase() == Rml::EventPhase::Target				 ? "target"
																		 : "bubble";
		// Logged before the callback runs, so events that on_event triggers appear after this one.
		log_->push_back(label_ + "@" + event.GetCurrentElement()->GetId() + "/" + phase);
		if (on_event)
			on_event(event);
	}
	std::function<void(Rml::Event&)> on_event;

private:
	std::vector<std::string>* log_;
	std::string label_;
};

} // namespace rml_test
