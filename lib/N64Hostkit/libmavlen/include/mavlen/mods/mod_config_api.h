#pragma once
// The mod configuration natives, exported by name: "mavlen_get_config_u32",
// "mavlen_get_config_double", "mavlen_get_config_string",
// "mavlen_free_config_string", "mavlen_get_mod_version",
// "mavlen_change_save_file", "mavlen_get_save_file_path",
// "mavlen_get_mod_folder_path", "mavlen_get_mod_file_path" and
// "mavlen_is_dependency_met". Strings they return are copies in the mod heap.

namespace mavlen::mods {

void register_mod_config_exports();

} // namespace mavlen::mods
