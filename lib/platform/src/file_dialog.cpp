/*
 * Asks the user for files or folders through GTK's native chooser, or takes the answers from
 * environment variables so that a run needs no display. The public dialog calls all end in
 * run_dialog, which clears the output, tries a scripted answer first and opens a chooser only when
 * there is none. Paths come back only with Okay. One mutex is held for the whole dialog; it also
 * guards the GTK start-up flags and the position in the script, so the helpers that use them
 * expect the caller to hold it.
 */
#include "platform/file_dialog.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

namespace platform {
namespace {

enum class DialogKind { Open, OpenMultiple, Save, Folder };

const char* kind_name(DialogKind kind) {
    switch (kind) {
    case DialogKind::Open: return "open";
    case DialogKind::OpenMultiple: return "open-multiple";
    case DialogKind::Save: return "save";
    case DialogKind::Folder: return "folder";
    }
    return "open";
}

std::mutex dialog_mutex;
bool gtk_ready = false;
// Set on the first attempt whether or not it worked, so a failed GTK start is not repeated and
// gtk_ready stays as it was decided.
bool gtk_tried = false;

// Scripted answers: the lines of the script file, taken in order (read again
// when the variable names another file).
std::optional<std::vector<std::string>> script_lines;
std::string script_file;
size_t script_next = 0;

// The script file wins over the fixed paths variable; nullopt means that neither is set and a real
// dialog should be shown.
std::optional<std::string> scripted_answer() {
    if (const char* file = std::getenv("MAVLEN_FILE_DIALOG_SCRIPT"); file && *file) {
        // The lines are cached under the file's name, so edits to the same file are not seen once
        // it has been loaded.
        if (!script_lines || script_file != file) {
            script_file = file;
            script_next = 0;
            script_lines.emplace();
            std::ifstream in(file);
            for (std::string line; std::getline(in, line);) {
                // getline leaves the carriage return of a CRLF file, which would otherwise become
                // part of the path.
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                script_lines->push_back(line);
            }
        }
        if (script_next < script_lines->size())
            return (*script_lines)[script_next++];
        // A script that has run out, or could not be opened, cancels instead of falling back to a
        // dialog that would wait for a user.
        return std::string("!cancel");
    }
    // The same text answers every request. An empty value counts as set, and parse_answer turns it
    // into Cancel.
    if (const char* paths = std::getenv("MAVLEN_FILE_DIALOG_PATHS"))
        return std::string(paths);
    return std::nullopt;
}

// Appends one line per scripted request: a save dialog with a filter "Images" for "png,jpg" logs
// "save", a tab and "Images=png,jpg".
void log_request(DialogKind kind, const std::vector<DialogFilter>& filters) {
    const char* file = std::getenv("MAVLEN_FILE_DIALOG_LOG");
    if (!file || !*file)
        return;
    std::ofstream log(file, std::ios::app);
    log << kind_name(kind);
    for (const DialogFilter& f : filters)
        log << '\t' << f.name << '=' << f.extensions;
    log << '\n';
}

// Splits the answer at tabs and skips empty pieces: "a", tab, tab, "b" gives the two paths a and
// b, while a lone tab gives none and so counts as Cancel. Okay therefore means at least one path,
// which run_dialog relies on.
DialogResult parse_answer(const std::string& answer, std::vector<std::filesystem::path>& out) {
    if (answer == "!error")
        return DialogResult::Error;
    if (answer.empty() || answer == "!cancel")
        return DialogResult::Cancel;
    size_t start = 0;
    // start may equal the size after a trailing tab; the search then finds nothing and the loop
    // ends on an empty piece.
    while (start <= answer.size()) {
        size_t tab = answer.find('\t', start);
        std::string one = answer.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        if (!one.empty())
            out.emplace_back(one);
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    return out.empty() ? DialogResult::Cancel : DialogResult::Okay;
}

bool init_locked() {
    if (!gtk_tried) {
        gtk_tried = true;
        // gtk_init_check reports a missing display by returning false, where gtk_init would end
        // the process.
        gtk_ready = gtk_init_check(nullptr, nullptr);
    }
    return gtk_ready;
}

void drain_gtk_events() {
    // gtk_main_iteration blocks when no event is waiting, hence the check before each one.
    while (gtk_events_pending())
        gtk_main_iteration();
}

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
    for (const DialogFilter& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        size_t start = 0;
        while (start <= f.extensions.size()) {
            size_t comma = f.extensions.find(',', start);
            std::string ext =
                f.extensions.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (!ext.empty())
                gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the reference
    }
}

DialogResult run_chooser(DialogKind kind, const std::vector<DialogFilter>& filters,
                         std::vector<std::filesystem::path>& out) {
    if (!init_locked())
        return DialogResult::Error;
    const bool multiple = kind == DialogKind::OpenMultiple;
    const char* title = multiple ? "Open Files" : "Open File";
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* accept = "_Open";
    if (kind == DialogKind::Save) {
        title = "Save File";
        action = GTK_FILE_CHOOSER_ACTION_SAVE;
        accept = "_Save";
    } else if (kind == DialogKind::Folder) {
        title = "Select Folder";
        action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        accept = "_Select";
    }
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title, nullptr, action, accept, "_Cancel");
    if (!chooser)
        return DialogResult::Error;
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
    if (kind == DialogKind::Save)
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    add_filters(GTK_FILE_CHOOSER(chooser), filters);
    // Runs a nested main loop and returns once the user has answered.
    gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
    DialogResult result = DialogResult::Cancel;
    if (response == GTK_RESPONSE_ACCEPT) {
        result = DialogResult::Okay;
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
        for (GSList* n = names; n; n = n->next) {
            // A selection without a local path (a remote location) is left out.
            if (n->data)
                out.emplace_back(static_cast<const char*>(n->data));
            // The caller owns both the list and its strings; g_free accepts the null of an entry
            // without a local path.
            g_free(n->data);
        }
        g_slist_free(names);
        // Accepting without a usable path is an error for a single choice, which keeps the front()
        // in single_path valid. A multiple choice stays Okay with an empty list.
        if (!multiple && out.empty())
            result = DialogResult::Error;
    }
    g_object_unref(chooser);
    // Handles the events still queued from closing the dialog before control goes back to the
    // caller.
    drain_gtk_events();
    return result;
}

DialogResult run_dialog(DialogKind kind, const std::vector<DialogFilter>& filters,
                        std::vector<std::filesystem::path>& out) {
    std::lock_guard lock(dialog_mutex);
    out.clear();
    const bool multiple = kind == DialogKind::OpenMultiple;
    if (std::optional<std::string> answer = scripted_answer()) {
        log_request(kind, filters);
        DialogResult r = parse_answer(*answer, out);
        // A script line may name several paths, but a dialog for one keeps just the first; resize
        // only ever shrinks here, as Okay comes with a path.
        if (r == DialogResult::Okay && !multiple)
            out.resize(1);
        if (r != DialogResult::Okay)
            out.clear();
        return r;
    }
    DialogResult r = run_chooser(kind, filters, out);
    if (r != DialogResult::Okay)
        out.clear();
    return r;
}

// Leaves out untouched unless the result is Okay, so a cancelled dialog keeps the caller's earlier
// path.
DialogResult single_path(DialogKind kind, const std::vector<DialogFilter>& filters, std::filesystem::path& out) {
    std::vector<std::filesystem::path> paths;
    DialogResult r = run_dialog(kind, filters, paths);
    if (r == DialogResult::Okay)
        out = paths.front();
    return r;
}

} // namespace

bool file_dialog_init() {
    std::lock_guard lock(dialog_mutex);
    return init_locked();
}

// Only lets pending events finish. The start-up flags stay set, so a dialog opened afterwards uses
// the GTK that is already running.
void file_dialog_quit() {
    std::lock_guard lock(dialog_mutex);
    if (gtk_ready)
        drain_gtk_events();
}

DialogResult open_file_dialog(std::filesystem::path& out) { return single_path(DialogKind::Open, {}, out); }

DialogResult open_file_dialog(std::filesystem::path& out, const std::vector<DialogFilter>& filters) {
    return single_path(DialogKind::Open, filters, out);
}

DialogResult save_file_dialog(std::filesystem::path& out, const std::vector<DialogFilter>& filters) {
    return single_path(DialogKind::Save, filters, out);
}

DialogResult pick_folder_dialog(std::filesystem::path& out) { return single_path(DialogKind::Folder, {}, out); }

DialogResult open_files_dialog(std::vector<std::filesystem::path>& out) {
    return run_dialog(DialogKind::OpenMultiple, {}, out);
}

} // namespace platform
