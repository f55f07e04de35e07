/*
 * Runs the start screen: a title and background, a column of options for one game, and a page for
 * choosing a game mode. Initialisation creates a UI context and the menu inside it, then lets a
 * registered callback or the default setup fill the column. The start option either asks for a
 * ROM, starts the game, or opens the mode page when mods are present; picking a row there starts
 * the game with that mode. The context, the menu pointer, the current mod game id and the
 * replaceable services are module state shared by all of these, so callbacks and services that
 * should affect initialisation must be set before it.
 */
#include "mavlenui/launcher.h"

#include "mavlenui/core_flows.h"
#include "mavlenui/document.h"
#include "mavlenui/elements/button.h"
#include "mavlenui/elements/game_option.h"
#include "mavlenui/elements/label.h"
#include "mavlenui/layout_elements.h"
#include "mavlenui/rom_selection.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_startup.h"
#include "mavlenui/ui_state.h"

#include <mavlen/game.h>
#include <mavlen/mods/mods.h>
#include <mavlen/rom.h>
#include <mavlen/start.h>
#include <mavlen/version.h>

namespace mavlenui {

namespace {

// A context equal to no_context means the launcher has not been initialised or has been reset, and
// menu is null in that state.
struct LauncherGlobals {
    ContextId context = no_context;
    LauncherMenu* menu = nullptr;
    LauncherCallback init_callback;
    LauncherCallback update_callback;
    std::string game_mod_id;
    LauncherServices services;
};
LauncherGlobals globals;

// An empty game_mode starts the plain game. A registered service replaces the library call
// completely; the two are not both run.
void start_game(const std::string& game_id, const std::string& game_mode) {
    if (globals.services.start_game)
        globals.services.start_game(game_id, game_mode);
    else
        mavlen::start_game(game_id, game_mode);
}

void quit() {
    if (globals.services.quit)
        globals.services.quit();
    else
        mavlen::quit();
}

// Creates through the current context, so a context has to be open when this is called.
Element* create_div(Element* parent, uint32_t events = 0) {
    return get_current_context().create_element<Element>(parent, events, std::string("div"), false);
}

} // namespace

// Launcher ------------------------------------------------------------------

LauncherMenu::LauncherMenu(ResourceId id, Element* parent, ContextId context_id)
    : Element(id, parent, 0, "div", false), context(context_id) {
    set_position(Position::Relative);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    set_background_color(theme::color::Background1, uint32_t(-1));

    // Created as the first child so that it precedes the title, options and version label in
    // document order. It stays empty until set_background_svg fills it.
    background = context.create_element<Element>(this, 0u, std::string("div"), false);
    background->set_position(Position::Absolute);
    background->set_top(0, Unit::Dp);
    background->set_left(0, Unit::Dp);
    background->set_width(100, Unit::Percent);
    background->set_height(100, Unit::Percent);

    title_block = context.create_element<Element>(this, 0u, std::string("div"), false);
    title_block->set_position(Position::Absolute);
    title_block->set_top(25, Unit::Percent);
    title_block->set_left(50, Unit::Percent);
    // Shifts the block back by half its own size, so its centre, not its corner, lands at 50%
    // across and 25% down whatever the program name's length.
    title_block->set_translate_2D(-50, -50, Unit::Percent);
    title_block->set_width_auto();
    title_block->set_height_auto();
    Label* title = context.create_element<Label>(title_block, programconfig::get_program_name(), 0);
    title->set_color(theme::color::Primary, uint32_t(-1));

    options_area = context.create_element<Element>(this, 0u, std::string("div"), false);
    options_area->set_position(Position::Absolute);
    options_area->set_inset(24, Unit::Dp);

    version_label = context.create_element<Label>(this, "v" + mavlen::get_project_version().to_string(),
                                                  LabelStyle::Normal);
    version_label->set_position(Position::Absolute);
    version_label->set_bottom(4, Unit::Dp);
    version_label->set_left(4, Unit::Dp);
}

LauncherMenu::~LauncherMenu() = default;

// Replaces the current options column and also makes mod_game_id the current one, which the mode
// page later uses to list mods. Pointers to the previous column should not be kept across this
// call.
GameOptionsMenu* LauncherMenu::init_game_options_menu(const std::string& game_id, const std::string& mod_game_id,
                                                      const std::string& display_name, Thumbnail thumbnail,
                                                      GameOptionsMenuLayout layout) {
    // The old column goes from the document too, so only one is ever shown.
    if (game_options_menu)
        options_area->remove_child(game_options_menu->get_resource_id(), true);
    game_options_menu = context.create_element<GameOptionsMenu>(options_area, game_id, mod_game_id, display_name,
                                                                thumbnail, layout);
    update_game_mod_id(mod_game_id);
    return game_options_menu;
}

// Clearing the pointer makes a second call do nothing.
void LauncherMenu::remove_default_title() {
    if (!title_block)
        return;
    remove_child(title_block->get_resource_id(), true);
    title_block = nullptr;
}

Element* LauncherMenu::set_background_svg(const std::string& path) {
    // Only one picture is kept: the old one is removed and its pointer dropped before the new
    // element is made.
    if (background_svg) {
        background->clear_children();
        background_svg = nullptr;
    }
    background_svg = context.create_element<Svg>(background, std::string_view(path));
    background_svg->set_position(Position::Absolute);
    background_svg->set_top(50, Unit::Percent);
    background_svg->set_left(0, Unit::Dp);
    background_svg->set_height_auto();
    background_svg->set_width(100, Unit::Percent);
    // Together with the 50% top offset this centres the picture vertically. Its height follows
    // from the full width, so the shift has to be relative to its own size.
    background_svg->set_translate_2D(0, -50, Unit::Percent);
    return background_svg;
}

// Opens the mode page in place of the options column. The rows are not there when this returns,
// because set_game only queues their creation for the next update.
void LauncherMenu::show_game_mode_menu(const std::string& game_id, const std::string& display_name,
                                       Thumbnail thumbnail) {
    if (game_options_menu)
        game_options_menu->hide();
    // Made on first use and then kept; later calls reuse the page and just give it another game.
    if (!game_mode_menu)
        game_mode_menu = context.create_element<GameModeMenu>(this);
    game_mode_menu->set_game(game_id, display_name, thumbnail);
}

// The way back from the mode page, used by its back button, by the menu action and by a selection.
// Either part may not exist yet, so each is checked.
void LauncherMenu::hide_game_mode_menu() {
    if (game_mode_menu) {
        game_mode_menu->hide();
        // A hidden page keeps no thumbnails; make_options queues them again the next time the page
        // is shown.
        game_mode_menu->release_textures();
    }
    if (game_options_menu) {
        game_options_menu->show();
        // Gives keyboard and controller navigation a starting point again, since the focused row
        // was on the page just hidden. The pointer is set only by
        // add_start_game_or_load_rom_option, so a custom column may leave it null.
        if (game_options_menu->primary_option)
            game_options_menu->primary_option->focus();
    }
}

// Options column --------------------------------------------------------------

GameOptionsMenu::GameOptionsMenu(ResourceId id, Element* parent, std::string game_id_, std::string mod_game_id_,
                                 std::string display_name_, Thumbnail thumbnail_, GameOptionsMenuLayout layout_)
    : Element(id, parent, 0, "div", false), game_id(std::move(game_id_)), mod_game_id(std::move(mod_game_id_)),
      display_name(std::move(display_name_)), thumbnail(thumbnail_), rom_valid(mavlen::is_rom_valid(game_id)),
      layout(layout_) {
    // The initialiser of rom_valid reads the member game_id, as the parameter game_id_ has been
    // moved from by then. Members are initialised in declaration order, so game_id must be
    // declared before rom_valid.
    set_position(Position::Absolute);
    set_display(Display::Flex);
    set_height_auto();
    set_width(50, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_gap(8, Unit::Dp);
    set_align_items(AlignItems::Center);
    set_as_navigation_container(uint32_t(NavigationType::Vertical));
    set_nav_wrapping(true);
    // Left and Right pin the column 24dp from the bottom corner. Center puts its left edge at 50%
    // and pulls it back by half its own 50% width, so it spans 25% to 75% of the options area.
    switch (layout) {
    case GameOptionsMenuLayout::Left:
        set_left(24, Unit::Dp);
        set_bottom(24, Unit::Dp);
        break;
    case GameOptionsMenuLayout::Center:
        set_left(50, Unit::Percent);
        set_bottom(25, Unit::Percent);
        set_translate_2D(-50, 0, Unit::Percent);
        break;
    case GameOptionsMenuLayout::Right:
        set_right(24, Unit::Dp);
        set_bottom(24, Unit::Dp);
        break;
    }
}

GameOptionsMenu::~GameOptionsMenu() = default;

// Appends an option below the existing ones, styled for this column's layout. It needs an open
// context, and the options list only records the pointer.
GameOption* GameOptionsMenu::add_option(const std::string& title, std::function<void()> callback) {
    GameOption* option = get_current_context().create_element<GameOption>(this, title, std::move(callback), layout);
    options.push_back(option);
    return option;
}

// One option serves both purposes. The title is chosen now from rom_valid, but the callback checks
// rom_valid on each press, so after a ROM is accepted the same option starts the game without a
// new callback.
GameOption* GameOptionsMenu::add_start_game_or_load_rom_option(const std::string& load_rom_title,
                                                               const std::string& start_game_title) {
    GameOption* option = add_option(rom_valid ? start_game_title : load_rom_title, {});
    option->set_as_primary_focus(true);
    get_current_context().set_autofocus_element(option);
    // Set after creation, because the callback captures the option pointer that add_option
    // returns.
    option->set_callback([this, option, start_game_title] {
        if (!rom_valid) {
            // The handler holds this and option, so the column has to outlive the file selection.
            // A refused or cancelled choice leaves the title and rom_valid unchanged, and the user
            // can press again.
            select_rom([this, option, start_game_title](bool accepted) {
                if (!accepted)
                    return;
                rom_valid = true;
                ContextId launcher = get_launcher_context_id();
                // The handler may run when the launcher context is not open, and changing the
                // title needs it. Closing only when this call opened it leaves a context opened by
                // someone else alone.
                const bool opened = launcher.open_if_not_already();
                option->set_title(start_game_title);
                if (opened)
                    launcher.close();
            });
            return;
        }
        // Has to come before the mode page is shown, because make_options lists the mods of
        // whatever get_game_mod_id returns.
        update_game_mod_id(mod_game_id);
        // A nonzero count leads to the mode page. That page does its own filtering, so it may
        // still end up with the default row alone.
        if (mavlen::mods::count_mods(mod_game_id, false) != 0) {
            get_launcher_menu()->show_game_mode_menu(game_id, display_name, thumbnail);
            return;
        }
        // The empty mode means no custom game mode, the same id the default row on the mode page
        // carries.
        start_game(game_id, "");
        hide_all_contexts();
    });
    primary_option = option;
    return option;
}

void GameOptionsMenu::select_rom(std::function<void(bool)> handler) { select_rom_file(game_id, handler); }

// Shared by the controls, settings and mods entries, which differ only in the tab name they pass.
GameOption* GameOptionsMenu::add_config_option(const std::string& title, const char* tab) {
    // The tab name is copied into a std::string, so the callback does not depend on the caller's
    // pointer staying valid.
    return add_option(title, [this, tab = std::string(tab)] {
        update_game_mod_id(mod_game_id);
        const CoreFlowServices flows = get_core_flow_services();
        if (flows.set_modal_tab)
            flows.set_modal_tab(tab);
        // The order matters: hiding every context after open_modal would hide the modal as well.
        // The tab is chosen first so that the modal opens on it.
        hide_all_contexts();
        if (flows.open_modal)
            flows.open_modal();
    });
}

GameOption* GameOptionsMenu::add_setup_controls_option(const std::string& title) {
    return add_config_option(title, "controls");
}
GameOption* GameOptionsMenu::add_settings_option(const std::string& title) { return add_config_option(title, "general"); }
GameOption* GameOptionsMenu::add_mods_option(const std::string& title) { return add_config_option(title, "mods"); }

GameOption* GameOptionsMenu::add_exit_option(const std::string& title) {
    return add_option(title, [] { quit(); });
}

// The call order is the order on screen, and the first entry also takes the autofocus and becomes
// primary_option.
void add_default_options(GameOptionsMenu* menu) {
    menu->add_start_game_or_load_rom_option("Load ROM", "Start Game");
    menu->add_setup_controls_option("Controls");
    menu->add_settings_option("Settings");
    menu->add_mods_option("Mods");
    menu->add_exit_option("Exit");
}

// Game-mode page ------------------------------------------------------------

GameModeMenu::GameModeMenu(ResourceId id, Element* parent)
    : Element(id, parent, event_bit(EventType::MenuAction), "div", false) {
    // The constructor builds only the fixed frame of header, scroll area and footer. The rows are
    // added by make_options once a game has been set.
    ContextId context = get_current_context();
    set_display(Display::Flex);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_position(Position::Absolute);
    set_left(0, Unit::Dp);
    set_top(0, Unit::Dp);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    set_background_color(theme::color::ModalOverlay, uint32_t(-1));

    page = create_div(this);
    page->set_position(Position::Relative);
    page->set_height_auto();
    page->set_width(100, Unit::Percent);
    page->set_max_width(1376, Unit::Dp);
    page->set_as_navigation_container(uint32_t(NavigationType::Vertical));

    Element* header = create_div(page);
    header->set_display(Display::Flex);
    header->set_align_items(AlignItems::Center);
    header->set_justify_content(JustifyContent::Center);
    header->set_height(112, Unit::Dp);
    header->set_width(100, Unit::Percent);
    header->set_gap(16, Unit::Dp);
    context.create_element<Label>(header, std::string("Select Game Mode"), 2);

    // Grows with its rows up to 612dp and scrolls beyond that, while the header and footer stay in
    // place because they are siblings of it.
    Element* scroll = create_div(page);
    scroll->set_position(Position::Relative);
    scroll->set_height_auto();
    scroll->set_max_height(612, Unit::Dp);
    scroll->set_width(100, Unit::Percent);
    scroll->set_overflow_y(Overflow::Scroll);

    options_list = create_div(scroll);
    options_list->set_position(Position::Relative);
    options_list->set_height_auto();
    options_list->set_width(100, Unit::Percent);
    options_list->set_as_navigation_container(uint32_t(NavigationType::Vertical));

    Element* footer = create_div(page);
    footer->set_display(Display::Flex);
    footer->set_justify_content(JustifyContent::SpaceBetween);
    footer->set_align_items(AlignItems::Center);
    footer->set_height(112, Unit::Dp);
    footer->set_width(100, Unit::Percent);
    footer->set_as_navigation_container(uint32_t(NavigationType::Horizontal));

    Element* footer_left = create_div(footer);
    footer_left->set_flex(1, 1);
    footer_left->set_display(Display::Flex);
    footer_left->set_flex_direction(FlexDirection::Row);
    footer_left->set_justify_content(JustifyContent::FlexStart);
    footer_left->set_align_items(AlignItems::Center);

    Button* back = context.create_element<Button>(footer_left, std::string("Go back"), ButtonStyle::Basic, 48);
    back->set_width_auto();
    back->set_white_space(WhiteSpace::NoWrap);
    back->add_pressed_callback([] {
        // The launcher is looked up when the button is pressed rather than captured, and after
        // reset_launcher_state the lookup gives null.
        if (LauncherMenu* launcher = get_launcher_menu())
            launcher->hide_game_mode_menu();
    });
}

// Releases whatever is still queued if the page is destroyed while showing; after release_textures
// the set is empty and the loop does nothing.
GameModeMenu::~GameModeMenu() {
    for (const std::string& name : textures)
        release_image(name);
}

// Clearing the set afterwards keeps a second call, or the destructor, from releasing the same
// names again.
void GameModeMenu::release_textures() {
    for (const std::string& name : textures)
        release_image(name);
    textures.clear();
}

// Stores the game and shows the page at once, but leaves the rows to the next Update event through
// rebuild_pending.
void GameModeMenu::set_game(const std::string& game_id_, const std::string& display_name_, Thumbnail thumbnail_) {
    game_id = game_id_;
    display_name = display_name_;
    thumbnail = thumbnail_;
    show();
    options_list->clear_children();
    // Holds raw pointers to the rows just removed, so it has to be emptied along with them.
    options.clear();
    rebuild_pending = true;
    queue_update();
}

// Called from the click of a row. The launcher is put back to its options column before the game
// starts, so that is what the user finds when it is opened again.
void GameModeMenu::select(const std::string& mode_id) {
    // Copied first, since mode_id refers to a string inside the clicked row.
    selected_mode = mode_id;
    if (LauncherMenu* launcher = get_launcher_menu())
        launcher->hide_game_mode_menu();
    start_game(game_id, selected_mode);
    hide_all_contexts();
}

void GameModeMenu::make_options() {
    // Must run before anything is queued: the names built below repeat for the same game or mod,
    // and releasing them later would drop the new images.
    release_textures();
    ContextId context = get_current_context();
    auto on_select = [this](const std::string& mode_id) { select(mode_id); };
    selected_mode.clear();
    const std::string latest = mavlen::mods::get_latest_game_mode();

    std::string source;
    if (!thumbnail.empty()) {
        // The name links the queued bytes to the Image that uses it as its source. With no
        // thumbnail the source stays empty and nothing is recorded for release.
        source = "?/game/" + game_id + "/thumb";
        queue_image_from_bytes_file(source, std::vector<uint8_t>(thumbnail.begin(), thumbnail.end()));
        textures.insert(source);
    }
    // The plain game comes first and has an empty mode id, which select passes on to start_game
    // unchanged.
    GameModeOption* default_option =
        context.create_element<GameModeOption>(options_list, on_select, std::string(), display_name, source);
    options.push_back(default_option);

    bool found = false;
    for (const mavlen::mods::ModDetails& mod : mavlen::mods::get_all_mod_details(get_game_mod_id())) {
        // A mod gets a row only if it provides a custom game mode and is enabled, by the user or
        // automatically. An enabled mod without a game mode is skipped.
        if (!mod.custom_gamemode ||
            !(mavlen::mods::is_mod_enabled(mod.mod_id) || mavlen::mods::is_mod_auto_enabled(mod.mod_id)))
            continue;
        std::string mod_source;
        const std::vector<uint8_t>& thumb = mavlen::mods::get_mod_thumbnail(mod.mod_id);
        if (!thumb.empty()) {
            mod_source = "?/mods/" + mod.mod_id + "/thumb";
            queue_image_from_bytes_file(mod_source, thumb);
            textures.insert(mod_source);
        }
        GameModeOption* option =
            context.create_element<GameModeOption>(options_list, on_select, mod.mod_id, mod.display_name, mod_source);
        options.push_back(option);
        // Puts the focus on the mode reported as latest, if it is still listed. An empty latest is
        // ruled out so that it cannot match by accident.
        if (!latest.empty() && latest == mod.mod_id) {
            // Set before focus, because the row's Focus handler reads this flag to decide how to
            // scroll.
            option->scroll_instantly = true;
            option->focus();
            found = true;
        }
    }
    // Covers both no latest mode and one that is no longer listed. selected_mode is left empty
    // here, which equals the default row's id, so the delayed scroll finds that row.
    if (!found) {
        default_option->scroll_instantly = true;
        default_option->focus();
    } else {
        selected_mode = latest;
    }
}

// Back or Toggle leaves the page. Otherwise the handler steps through a short sequence of Update
// events: build the rows, wait, then scroll to the selected one.
void GameModeMenu::process_event(const Event& event) {
    if (event.type == EventType::MenuAction) {
        const MenuAction action = std::get<EventMenuAction>(event.variant).action;
        if (action == MenuAction::Back || action == MenuAction::Toggle)
            if (LauncherMenu* launcher = get_launcher_menu())
                launcher->hide_game_mode_menu();
        return;
    }
    if (event.type != EventType::Update)
        return;
    if (rebuild_pending) {
        make_options();
        rebuild_pending = false;
        // Counts down over the following updates: the next lowers 2 to 1 and queues another, and
        // the one after lowers 1 to 0 and scrolls. New rows thus get time to be laid out before
        // their position is used.
        scroll_countdown = 2;
        queue_update();
        return;
    }
    if (scroll_countdown <= 0)
        return;
    --scroll_countdown;
    if (scroll_countdown == 1) {
        queue_update();
        return;
    }
    for (GameModeOption* option : options)
        if (option->mode_id == selected_mode) {
            // Repeats the scroll made on focus, which happened while the list was still being
            // built.
            option->scroll_into_view(false);
            break;
        }
}

// One row of the mode page, with a thumbnail and a name. It knows nothing of the launcher and
// reports a click by passing its mode_id to the callback.
GameModeOption::GameModeOption(ResourceId id, Element* parent, std::function<void(const std::string&)> callback_,
                               const std::string& mode_id_, const std::string& name,
                               const std::string& thumbnail_source)
    : Element(id, parent, event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover),
              "div", false),
      mode_id(mode_id_), callback(std::move(callback_)) {
    ContextId context = get_current_context();
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_width(100, Unit::Percent);
    // The 120dp thumbnail plus 8dp of padding above and below makes 136dp.
    set_height(136, Unit::Dp);
    set_padding(8, Unit::Dp);
    set_border_left_width(2, Unit::Dp);
    set_border_color(theme::color::Transparent, uint32_t(-1));
    set_background_color(theme::color::Transparent, uint32_t(-1));
    set_cursor(Cursor::Pointer);
    set_color(theme::color::Text, uint32_t(-1));
    set_focusable(true);
    set_tab_index_auto();

    thumbnail_image = context.create_element<Image>(this, std::string_view(thumbnail_source));
    thumbnail_image->set_width(120, Unit::Dp);
    thumbnail_image->set_height(120, Unit::Dp);
    // The minimum size keeps the flex row from squeezing the thumbnail when the name is long.
    thumbnail_image->set_min_width(120, Unit::Dp);
    thumbnail_image->set_min_height(120, Unit::Dp);

    text_column = create_div(this);
    text_column->set_display(Display::Flex);
    text_column->set_flex_direction(FlexDirection::Column);
    text_column->set_justify_content(JustifyContent::Center);
    text_column->set_align_items(AlignItems::FlexStart);
    text_column->set_width_auto();
    text_column->set_margin_left(16, Unit::Dp);
    text_column->set_padding_top(8, Unit::Dp);
    text_column->set_padding_bottom(8, Unit::Dp);
    text_column->set_height(120, Unit::Dp);
    text_column->set_max_height(120, Unit::Dp);
    // Cuts off a name that wraps past the height of the thumbnail, so rows keep equal heights.
    text_column->set_overflow_y(Overflow::Hidden);
    name_label = context.create_element<Label>(text_column, name, 1);

    hover_style.set_background_color(theme::color::Elevated, uint32_t(-1));
    focus_style.set_color(theme::color::SecondaryA80, uint32_t(-1));
    // The styles are handed over by address, so they are members that live as long as the row. The
    // names given here are the ones process_event switches on and off.
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
}

GameModeOption::~GameModeOption() = default;

void GameModeOption::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (callback)
            callback(mode_id);
        break;
    case EventType::Focus:
        set_style_enabled("focus", std::get<EventFocus>(event.variant).active);
        // A row focused by make_options jumps into view without animation. The flag is cleared
        // right after, so later focus changes scroll smoothly.
        scroll_into_view(!scroll_instantly);
        scroll_instantly = false;
        // Starts the pulse that the Update case keeps going.
        queue_update();
        break;
    case EventType::Hover:
        set_style_enabled("hover", std::get<EventHover>(event.variant).active);
        break;
    case EventType::Update:
        // Each update queues the next only while the focus style is on, so the animation ends by
        // itself when focus is lost.
        if (is_style_enabled("focus")) {
            focus_style.set_color(get_pulse_color(750));
            apply_styles();
            queue_update();
        }
        break;
    default:
        break;
    }
}

// Module ----------------------------------------------------------------------

void set_launcher_init_callback(LauncherCallback callback) { globals.init_callback = std::move(callback); }
// Run by update_launcher_menu on each call, with the launcher context open, so it may create or
// change elements.
void set_launcher_update_callback(LauncherCallback callback) { globals.update_callback = std::move(callback); }
// Replaces the whole set; a service left empty falls back to the library function.
void set_launcher_services(LauncherServices services) { globals.services = std::move(services); }

// The context stays open across the callback, because the option helpers create elements through
// the current context. A registered init callback takes the place of the default setup, which it
// can still call itself.
void init_launcher_menu() {
    globals.context = create_context();
    globals.context.open();
    // Stored before the callback runs, so get_launcher_menu already works inside it.
    globals.menu = globals.context.create_element<LauncherMenu>(globals.context.get_root_element(), globals.context);
    if (globals.init_callback)
        globals.init_callback(globals.menu);
    else
        default_launcher_init(globals.menu);
    globals.context.close();
}

// Offers only the first registered game. With none registered the launcher keeps its title and
// background but has no options column.
void default_launcher_init(LauncherMenu* launcher) {
    const std::vector<std::string> ids = mavlen::registered_game_ids();
    if (ids.empty())
        return;
    const mavlen::GameEntry* game = mavlen::find_game(ids.front());
    GameOptionsMenu* menu = launcher->init_game_options_menu(game->game_id, game->mod_game_id, game->display_name,
                                                            game->thumbnail_bytes, GameOptionsMenuLayout::Center);
    update_game_mod_id(game->mod_game_id);
    add_default_options(menu);
}

void update_launcher_menu() {
    // Makes the call harmless before initialisation and after a reset, when there is no context to
    // open.
    if (globals.context == no_context)
        return;
    globals.context.open();
    if (globals.update_callback)
        globals.update_callback(globals.menu);
    globals.context.close();
}

ContextId get_launcher_context_id() { return globals.context; }
// Null before init_launcher_menu and after reset_launcher_state, so callers that can run at those
// times check it.
LauncherMenu* get_launcher_menu() { return globals.menu; }

void update_game_mod_id(const std::string& mod_game_id) { globals.game_mod_id = mod_game_id; }
const std::string& get_game_mod_id() { return globals.game_mod_id; }

// Forgets the handles without destroying the context or its elements. The callbacks and services
// are kept, so a later init_launcher_menu uses them again.
void reset_launcher_state() {
    globals.context = no_context;
    globals.menu = nullptr;
    globals.game_mod_id.clear();
}

} // namespace mavlenui
