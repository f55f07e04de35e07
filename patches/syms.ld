/* Every game symbol and native the patches reach, at its guest address.
   Game functions carry their translated names (func_<address>_<ROM offset>),
   so a patch's call of one becomes a direct call of the translated function.
   The natives sit at the fixed addresses from 0x8F000000, and the compiler's
   helper routines are the runtime's natives for them. Values are written as
   offsets from the image's start so that the linker holds them sign-extended,
   as it holds the addresses of the code that uses them. */

/* Game functions */
func_800017DC_23DC = ABSOLUTE(patch_image_start) - 0x80801000 + 0x800017DC;
func_80002740_3340 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x80002740;
func_8000EE18_FA18 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8000EE18;
func_80017734_18334 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x80017734;
func_80082EB0_83AB0 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x80082EB0;
func_80089400_8A000 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x80089400;
func_800008D0_14D0 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x800008D0;
func_80001448_2048 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x80001448;
func_80002A98_3698 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x80002A98;
func_80002DA8_39A8 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x80002DA8;
func_80004394_4F94 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x80004394;
func_80004E68_5A68 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x80004E68;
func_80005AD8_66D8 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x80005AD8;
func_8000C800_D400 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8000C800;
func_8000CA9C_D69C = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8000CA9C;
func_8000CB50_D750 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8000CB50;
func_800158E0_164E0 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x800158E0;
func_800166F0_172F0 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x800166F0;
func_800167BC_173BC = ABSOLUTE(patch_image_start) - 0x80801000 + 0x800167BC;
func_80016968_17568 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x80016968;
func_8007F5D0_801D0 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8007F5D0;
func_8007FEB0_80AB0 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8007FEB0;
func_80089A70_8A670 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x80089A70;
func_8008A6E0_8B2E0 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8008A6E0;
func_80157BD4_DADC4 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x80157BD4;
func_801CFD40_6B5030 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x801CFD40;

/* Game records */
kind_segments = ABSOLUTE(patch_image_start) - 0x80801000 + 0x80092270;
kind_records = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8009342C;
file_spans = ABSOLUTE(patch_image_start) - 0x80801000 + 0x80094830;
file_rom_table = ABSOLUTE(patch_image_start) - 0x80801000 + 0x80095034;
active_camera_figure = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8009B438;
hud_anchor_figure_holder = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8009B440;
object_setup_word = ABSOLUTE(patch_image_start) - 0x80801000 + 0x800A78A0;
mapped_file_count = ABSOLUTE(patch_image_start) - 0x80801000 + 0x800A78A4;
mapped_file_physical = ABSOLUTE(patch_image_start) - 0x80801000 + 0x800A78A8;
mapped_file_segment = ABSOLUTE(patch_image_start) - 0x80801000 + 0x800A78B0;
mapped_file_size = ABSOLUTE(patch_image_start) - 0x80801000 + 0x800A78B8;
display_list_head = ABSOLUTE(patch_image_start) - 0x80801000 + 0x800B49E0;
cartridge_pi_handle = ABSOLUTE(patch_image_start) - 0x80801000 + 0x800D5E78;
object_table = ABSOLUTE(patch_image_start) - 0x80801000 + 0x80342060;
kind_counters = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8034CE60;
figure_array = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8034EAB8;
graphics_context = ABSOLUTE(patch_image_start) - 0x80801000 + 0x80363AB8;
file_address_table = ABSOLUTE(patch_image_start) - 0x80801000 + 0x80387DB8;

/* Patch variables, after the image */
camera_cut_flag = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8080AA90;
hud_anchor_active = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8080AA94;
figure_matrix_pairs = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8080AAA0;
figure_matrices = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8080BAA0;
camera_cut_last_position = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8081BAA0;
camera_cut_last_angles = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8081BAAC;
camera_cut_last_valid = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8081BAB4;
camera_cut_count = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8081BAB8;

/* Natives at fixed addresses */
mavlen_print_n = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8F000000;
mavlen_exit = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8F000004;
mavlen_load_overlays = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8F000008;
mavlen_error = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8F000060;
mavlen_abort = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8F000080;
mavlen_get_target_aspect_ratio = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8F000084;
mavlen_xxh3_64 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8F00008C;
osMapTLB_mavlen = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8F0000CC;
mavlen_tlb_translate = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8F0000D0;

/* The compiler's helper routines */
memcpy = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8F000064;
__divdi3 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8F000068;
__udivdi3 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8F00006C;
__umoddi3 = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8F000070;
strlen = ABSOLUTE(patch_image_start) - 0x80801000 + 0x8F000074;
