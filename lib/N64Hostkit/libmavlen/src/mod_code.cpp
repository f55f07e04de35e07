// Mod code: translated at load time, or bound from a native library; the
// native libraries that manifests list.
#include "mavlen/mods/mod_code.h"

#include "N64Mavlen/context.h"
#include "mavlen_core/overlays.h"

#include <fmt/format.h>

#include <mutex>
#include <sstream>

namespace mavlen::mods {

// Makes a mod's functions callable by the host, either by translating them when the mod loads or
// by binding a library that was translated ahead of time. runtime_code_inputs gathers the host's
// callbacks, and one of the two handle classes takes them in its constructor and records in good_
// whether its code is usable. After construction come the links: imported functions, reference
// symbols and section addresses are filled in through the handle, and get_function hands out entry
// points by index. open_mod_library stands apart from the handles: it loads a plain native library
// named by a manifest and adds its functions to the mod's native_exports.
CodeHandleInputs runtime_code_inputs(std::uint32_t base_event_index) {
    CodeHandleInputs in;
    in.base_event_index = base_event_index;
    in.trigger_event = mavlen_trigger_event;
    in.get_function = get_function;
    in.tlb_lookup = _tlb_lookup;
    in.cop0_status_write = cop0_status_write;
    in.cop0_status_read = cop0_status_read;
    in.switch_error = switch_error;
    in.do_break = do_break;
    in.reference_section_addresses = section_addresses;
    return in;
}

// ---- Translated at load time ------------------------------------------------

LiveMavlenizerCodeHandle::LiveMavlenizerCodeHandle(const N64Mavlen::TranslationContext& context,
                                                   const CodeHandleInputs& inputs,
                                                   std::unordered_map<std::uint64_t, std::uint64_t> entry_hooks,
                                                   std::unordered_map<std::uint64_t, std::uint64_t> return_hooks,
                                                   std::vector<std::uint64_t> section_indices, bool use_runtime_table)
    : base_event_index_(inputs.base_event_index), num_sections_(context.sections.size()) {
    // The generator's setup is process-wide, so the flag is static and the setup runs once however
    // many handles are built, also when they are built on several threads.
    static std::once_flag decoder_ready;
    std::call_once(decoder_ready, N64Mavlen::init_live_generation);

    // With its own table the handle owns one address per section, zeroed until
    // set_local_section_address fills it. A context without sections still gets one element, so
    // the generator receives a pointer to real storage. With the runtime table this stays null,
    // and that setter then does nothing.
    if (!use_runtime_table) section_addresses_ = std::make_unique<std::int32_t[]>(num_sections_ == 0 ? 1 : num_sections_);

    N64Mavlen::LiveGeneratorInputs in;
    in.base_event_index = inputs.base_event_index;
    in.cop0_status_write = inputs.cop0_status_write;
    in.cop0_status_read = inputs.cop0_status_read;
    in.switch_error = inputs.switch_error;
    in.do_break = inputs.do_break;
    in.get_function = inputs.get_function;
    in.function_table = mavlen_function_table;
    in.function_table_entries = MAVLEN_FUNCTION_TABLE_ENTRIES;
    in.pause_self = pause_self;
    in.trigger_event = inputs.trigger_event;
    in.reference_section_addresses = inputs.reference_section_addresses;
    // Local and reference sections share one table in the runtime case. Otherwise the generator
    // gets the raw pointer of the array owned here, so that array must live as long as the
    // generated code and must not be reallocated; later address changes are written into it in
    // place.
    in.local_section_addresses = use_runtime_table ? inputs.reference_section_addresses : section_addresses_.get();
    in.run_hook = run_hook;
    in.entry_hooks = std::move(entry_hooks);
    in.return_hooks = std::move(return_hooks);
    in.section_indices = std::move(section_indices);

    N64Mavlen::LiveGenerator generator(context.functions.size(), in);
    N64Mavlen::StaticFunctionLists statics(context.sections.size());
    std::ostringstream discarded;
    bool translated = true;
    for (std::size_t i = 0; i < context.functions.size(); ++i) {
        // One failed function ends the loop, since the handle is reported good only as a whole.
        // finish() below still runs, so output_ is assigned in both cases and good_ carries the
        // failure.
        if (!N64Mavlen::translate_function_live(generator, context, i, discarded, statics, true)) {
            translated = false;
            break;
        }
        // Empties the text stream after each function, so that its contents do not pile up over a
        // large mod.
        discarded.str({});
    }
    output_ = generator.finish();
    good_ = translated && output_.good;
}

// func must hold a ModFunction; std::get throws for another alternative. The jumps for this import
// are patched inside the generated output, unlike in the library handle, which stores the pointer
// in a table.
void LiveMavlenizerCodeHandle::set_imported_function(std::size_t import_index, GenericFunction func) {
    output_.populate_import_symbol_jumps(import_index, reinterpret_cast<const void*>(std::get<ModFunction>(func)));
}

// The context is not needed here, because the generator's output already records the section and
// offset for each jump slot. The first target that cannot be resolved stops the linking, with the
// slots before it already set. For section 0x12 and offset 0x340 the error text is "section: 12
// func offset: 0x340".
CodeModLoadError LiveMavlenizerCodeHandle::link_reference_symbols(const N64Mavlen::TranslationContext&,
                                                                  std::string& error_param) {
    for (std::size_t slot = 0; slot < output_.num_reference_symbol_jumps(); ++slot) {
        const auto [section, offset] = output_.get_reference_symbol_jump(slot);
        mavlen_func_t target = overlays::get_function_by_section_offset(section, offset);
        if (target == nullptr) {
            error_param = fmt::format("section: {:x} func offset: 0x{:x}", section, offset);
            return CodeModLoadError::InvalidReferenceSymbol;
        }
        // A call site that cannot be patched would call a placeholder.
        if (!output_.set_reference_symbol_jump(slot, reinterpret_cast<const void*>(target))) {
            error_param = fmt::format("section: {:x} func offset: 0x{:x}", section, offset);
            return CodeModLoadError::InternalError;
        }
    }
    return CodeModLoadError::Good;
}

// Has an effect only when the handle owns its table; with the runtime table section_addresses_ is
// null. An index past the last section is ignored.
void LiveMavlenizerCodeHandle::set_local_section_address(std::size_t section_index, std::int32_t address) {
    if (section_addresses_ && section_index < num_sections_) section_addresses_[section_index] = address;
}

// An index past the end gives a default GenericFunction rather than an error, so the caller has to
// check what it receives.
GenericFunction LiveMavlenizerCodeHandle::get_function(std::size_t function_index) {
    if (function_index >= output_.functions.size()) return GenericFunction{};
    return GenericFunction{output_.functions[function_index]};
}

// ---- A native library translated ahead of time -------------------------------

std::string offline_function_export_name(const N64Mavlen::TranslationContext& context, std::size_t index) {
    // The constructor below looks symbols up by this name, so a library must export its unnamed
    // functions in the same form: index 7 with an empty name is "mod_func_7".
    const std::string& name = context.functions[index].name;
    return name.empty() ? "mod_func_" + std::to_string(index) : name;
}

namespace {

// The reference calls a library numbers, in the order its code numbers them.
bool is_counted_reference_call(const N64Mavlen::SectionReloc& reloc) {
    // Imports and events are left out because they do not go through reference_symbol_funcs_:
    // imports have the imported_funcs_ table. The constructor and link_reference_symbols must
    // share this test, or the count and the slot numbers would disagree.
    return reloc.type == N64Mavlen::R_MIPS_26 && reloc.reference_symbol &&
           reloc.target_section != N64Mavlen::SectionImport && reloc.target_section != N64Mavlen::SectionEvent;
}

} // namespace

// Binds in stages and returns early from whichever fails, without reaching the line that sets
// good_. The library's variables are written only after all functions and exports were found, so a
// library lacking one of them is left untouched.
DynamicLibraryCodeHandle::DynamicLibraryCodeHandle(const std::filesystem::path& library_path,
                                                   const N64Mavlen::TranslationContext& context,
                                                   const CodeHandleInputs& inputs)
    : num_imports_(context.import_symbols.size()), num_sections_(context.sections.size()) {
    try {
        library_ = std::make_unique<DynamicLibrary>(library_path);
    } catch (const std::filesystem::filesystem_error&) {
        return;
    }
    if (!library_->good()) return;
    for (const N64Mavlen::TranslatedSection& section : context.sections) {
        for (const N64Mavlen::SectionReloc& reloc : section.relocs) num_reference_calls_ += is_counted_reference_call(reloc);
    }

    functions_.resize(context.functions.size());
    for (std::size_t i = 0; i < context.functions.size(); ++i) {
        // Functions are matched by export name and stored by context index, so get_function can
        // use the same index as the context. A single missing symbol rejects the library.
        void* symbol = library_->get_symbol(offline_function_export_name(context, i).c_str());
        if (symbol == nullptr) return;
        functions_[i] = reinterpret_cast<mavlen_func_t>(symbol);
    }
    void* found[std::size(offline_library_exports)];
    bool all = true;
    // Looks up the whole list before judging it. The positions in found follow
    // offline_library_exports, and the casts below depend on that order: reordering the list
    // without changing the indices would store pointers through the wrong types.
    for (std::size_t i = 0; i < std::size(offline_library_exports); ++i) {
        found[i] = library_->get_symbol(offline_library_exports[i]);
        all = all && found[i] != nullptr;
    }
    if (!all) return;
    imported_funcs_ = static_cast<mavlen_func_t*>(found[0]);
    reference_symbol_funcs_ = static_cast<mavlen_func_t*>(found[1]);
    base_event_index_ = static_cast<std::uint32_t*>(found[2]);
    *base_event_index_ = inputs.base_event_index;
    *static_cast<decltype(inputs.trigger_event)*>(found[3]) = inputs.trigger_event;
    *static_cast<decltype(inputs.get_function)*>(found[4]) = inputs.get_function;
    *static_cast<decltype(inputs.cop0_status_write)*>(found[5]) = inputs.cop0_status_write;
    *static_cast<decltype(inputs.cop0_status_read)*>(found[6]) = inputs.cop0_status_read;
    *static_cast<decltype(inputs.switch_error)*>(found[7]) = inputs.switch_error;
    *static_cast<decltype(inputs.do_break)*>(found[8]) = inputs.do_break;
    *static_cast<std::int32_t**>(found[9]) = inputs.reference_section_addresses;
    // This export is the library's own array, which the handle writes into later. The export
    // before it is a pointer variable instead, which was just aimed at the host's reference table.
    section_addresses_ = static_cast<std::int32_t*>(found[10]);
    good_ = true;
}

// The null test covers a handle whose constructor returned early. std::get comes first, so a func
// that is not a ModFunction throws even when the index is out of range.
void DynamicLibraryCodeHandle::set_imported_function(std::size_t import_index, GenericFunction func) {
    const mavlen_func_t target = std::get<ModFunction>(func);
    if (imported_funcs_ != nullptr && import_index < num_imports_) imported_funcs_[import_index] = target;
}

CodeModLoadError DynamicLibraryCodeHandle::link_reference_symbols(const N64Mavlen::TranslationContext& context,
                                                                  std::string& error_param) {
    // k numbers the counted calls across all sections and is not reset per section. With
    // relocations call, import, call, the two calls take slots 0 and 1 and the import takes none.
    // Advancing k for a skipped one would shift the later targets.
    std::size_t k = 0;
    for (const N64Mavlen::TranslatedSection& section : context.sections) {
        for (const N64Mavlen::SectionReloc& reloc : section.relocs) {
            if (!is_counted_reference_call(reloc)) continue;
            mavlen_func_t target = overlays::get_function_by_section_offset(reloc.target_section,
                                                                            reloc.target_section_offset);
            if (target == nullptr) {
                error_param =
                    fmt::format("section: {:x} func offset: 0x{:x}", reloc.target_section, reloc.target_section_offset);
                return CodeModLoadError::InvalidReferenceSymbol;
            }
            if (reference_symbol_funcs_ != nullptr) reference_symbol_funcs_[k] = target;
            ++k;
        }
    }
    return CodeModLoadError::Good;
}

// Reads the value back from the library's own variable; a handle that failed before binding has no
// such variable and answers 0.
std::uint32_t DynamicLibraryCodeHandle::get_base_event_index() {
    return base_event_index_ != nullptr ? *base_event_index_ : 0;
}

void DynamicLibraryCodeHandle::set_local_section_address(std::size_t section_index, std::int32_t address) {
    if (section_addresses_ != nullptr && section_index < num_sections_) section_addresses_[section_index] = address;
}

GenericFunction DynamicLibraryCodeHandle::get_function(std::size_t function_index) {
    if (function_index >= functions_.size()) return GenericFunction{};
    return GenericFunction{functions_[function_index]};
}

// ---- Native libraries of the manifest ------------------------------------------

CodeModLoadError open_mod_library(ModHandle& mod, const NativeLibraryManifest& entry, std::string& error_param) {
    const std::string file_name = entry.name + std::string(native_library_suffix);
    const std::filesystem::path path = native_library_path(mod.manifest.mod_root_path, entry.name);
    std::unique_ptr<DynamicLibrary> library;
    try {
        library = std::make_unique<DynamicLibrary>(path);
    } catch (const std::filesystem::filesystem_error&) {
        error_param = file_name;
        return CodeModLoadError::FailedToLoadLibrary;
    }
    // The reference is taken before the unique_ptr is moved into the mod; the object itself does
    // not move, so it stays valid afterwards.
    DynamicLibrary& opened = *library;
    // The mod takes ownership before the checks, so the library stays loaded with the mod even
    // when a later step fails. The function pointers put in native_exports point into it and need
    // it loaded.
    mod.native_libraries.push_back(std::move(library));
    if (!opened.good()) {
        error_param = file_name;
        return CodeModLoadError::FailedToLoadLibrary;
    }
    const std::int32_t version = opened.get_api_version();
    if (version != 1) {
        // A version of -1 is reported as no version at all, with just the file name. Another
        // unsupported number is appended: version 2 gives the file name followed by ":2".
        error_param = version == -1 ? file_name : file_name + ":" + std::to_string(version);
        return version == -1 ? CodeModLoadError::NoSpecifiedApiVersion : CodeModLoadError::UnsupportedApiVersion;
    }
    for (const std::string& name : entry.function_names) {
        // native_exports is shared by all libraries of the mod, so a name clashes with one from an
        // earlier library as well as with a repeat in this entry. Names added before the failure
        // remain in the map.
        if (mod.native_exports.contains(name)) {
            error_param = name;
            return CodeModLoadError::DuplicateExport;
        }
        void* symbol = opened.get_symbol(name.c_str());
        if (symbol == nullptr) {
            error_param = file_name + ":" + name;
            return CodeModLoadError::FailedToFindNativeExport;
        }
        mod.native_exports.emplace(name, reinterpret_cast<ModFunction>(symbol));
    }
    return CodeModLoadError::Good;
}

} // namespace mavlen::mods
