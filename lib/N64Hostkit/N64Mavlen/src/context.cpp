/*
 * Registers names in a TranslationContext and hands back list indices by which other records refer
 * to them. add_dependency() grows the dependency list and its two per-dependency tables together,
 * so one index serves all three. Imports and dependency events are refused when their dependency
 * index is out of range, so dependencies have to be added first.
 */
#include "N64Mavlen/context.h"

namespace N64Mavlen {

std::size_t TranslationContext::add_dependency(const std::string& name) {
    if (auto it = dependencies_by_name.find(name); it != dependencies_by_name.end()) return it->second;
    const std::size_t index = dependencies.size();
    dependencies.push_back(name);
    dependencies_by_name.emplace(name, index);
    dependency_events_by_name.emplace_back();
    dependency_imports_by_name.emplace_back();
    return index;
}

bool TranslationContext::add_import_symbol(const std::string& name, std::size_t dependency_index) {
    // The symbol file reader checks indices against its header's count, which
    // repeated dependency names can make larger than ours: refuse, never index past.
    if (dependency_index >= dependency_imports_by_name.size()) return false;
    // A repeated name keeps both list entries, but the lookup then leads to the newer one.
    dependency_imports_by_name[dependency_index][name] = import_symbols.size();
    import_symbols.push_back(ImportedSymbol{{name, SectionImport, 0, true}, dependency_index});
    return true;
}

bool TranslationContext::add_dependency_event(const std::string& name, std::size_t dependency_index,
                                              std::size_t& event_index) {
    if (dependency_index >= dependencies.size()) return false;
    auto& by_name = dependency_events_by_name[dependency_index];
    if (auto it = by_name.find(name); it != by_name.end()) {
        event_index = it->second;
        return true;
    }
    event_index = dependency_events.size();
    dependency_events.push_back({dependency_index, name});
    by_name.emplace(name, event_index);
    return true;
}

void TranslationContext::add_callback(std::size_t dependency_event_index, std::size_t function_index) {
    callbacks.push_back({function_index, dependency_event_index});
}

void TranslationContext::add_event_symbol(const std::string& name) {
    // The index is taken before the push, so the first event gets 0. A repeated name is redirected
    // to its newest entry.
    ref_symbols_by_name[name] = SymbolRef{SectionEvent, event_symbols.size()};
    event_symbols.push_back(ProvidedEvent{{name, SectionEvent, 0, true}});
}

} // namespace N64Mavlen
