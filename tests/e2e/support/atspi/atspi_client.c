/* Reads the window's accessibility tree and hears its events over the accessibility bus, as a
 * screen reader does (libatspi).
 * usage: vakr-e2e-atspi TITLE
 *
 * Works on the frames titled TITLE of every application on the bus. Prints "ready" once it
 * listens, then one line per event:
 *   event <type>\t<role>\t<name>\t<detail1>\t<text>
 * (announcements and focus changes; <text> is the event's text or empty), and answers each
 * command read from standard input (its words separated by tabs, since names hold spaces) with
 * lines ending in "done" (or "failed <why>"):
 *   tree                 the frames' trees, one accessible a line: indent, role, name, states
 *   count ROLE NAME      how many accessibles have that role and name
 *   press ROLE NAME [N]  the N-th (from 0) one's first action (a click)
 *   focus ROLE NAME [N]  gives it the focus
 *   attributes ROLE NAME OFFSET [N]   its text attributes at OFFSET
 *   focused              the innermost accessible that has the focus: role and name
 * ROLE is AT-SPI's role name with "_" for " " ("push_button"); NAME is exact, or a prefix when
 * it ends in "*", or "*" for any. The tree is read afresh for every command. */

#include <atspi/atspi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* title;

static char* one_line(const char* text) {
    char* copy = g_strdup(text != NULL ? text : "");
    for (char* p = copy; *p; ++p) {
        if (*p == '\n' || *p == '\t' || *p == '\r')
            *p = ' ';
    }
    return copy;
}

static char* role_of(AtspiAccessible* accessible) {
    char* role = atspi_accessible_get_role_name(accessible, NULL);
    if (role == NULL)
        return g_strdup("?");
    for (char* p = role; *p; ++p) {
        if (*p == ' ')
            *p = '_';
    }
    return role;
}

static void on_event(AtspiEvent* event, void* data) {
    (void)data;
    if (g_str_has_prefix(event->type, "object:state-changed:focused") && event->detail1 == 0)
        return;
    char* role = event->source ? role_of(event->source) : g_strdup("?");
    char* raw_name = event->source ? atspi_accessible_get_name(event->source, NULL) : NULL;
    char* name = one_line(raw_name);
    char* text = one_line(
        G_VALUE_HOLDS_STRING(&event->any_data) ? g_value_get_string(&event->any_data) : NULL);
    printf("event %s\t%s\t%s\t%d\t%s\n", event->type, role, name, event->detail1, text);
    fflush(stdout);
    g_free(role);
    g_free(raw_name);
    g_free(name);
    g_free(text);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

static int name_matches(const char* pattern, const char* name) {
    if (strcmp(pattern, "*") == 0)
        return 1;
    size_t length = strlen(pattern);
    if (length > 0 && pattern[length - 1] == '*')
        return strncmp(pattern, name, length - 1) == 0;
    return strcmp(pattern, name) == 0;
}

/* The text an accessible shows itself (its children's objects left out), when it differs from
 * its name: what a screen reader reads of a paragraph or a section. */
static char* own_text(AtspiAccessible* accessible) {
    AtspiText* text = atspi_accessible_get_text_iface(accessible);
    if (text == NULL)
        return NULL;
    gchar* all = atspi_text_get_text(text, 0, 400, NULL);
    g_object_unref(text);
    if (all == NULL)
        return NULL;
    GString* own = g_string_new(NULL);
    for (const char* p = all; *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (c != 0xFFFC)
            g_string_append_unichar(own, c == '\n' || c == '\t' ? ' ' : c);
    }
    g_free(all);
    char* name = atspi_accessible_get_name(accessible, NULL);
    int same = own->len == 0 || (name != NULL && strcmp(name, own->str) == 0);
    g_free(name);
    return g_string_free(own, same);
}

typedef struct {
    const char* role;
    const char* name;
    int wanted; /* which match to return, or -1 to count them all */
    int seen;
    AtspiAccessible* found;
    int print; /* tree: print every accessible */
    AtspiAccessible* focused;
} Walk;

static void walk(AtspiAccessible* accessible, int depth, Walk* w) {
    if (depth > 60 || (w->wanted >= 0 && w->found != NULL))
        return;
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    if (atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT)) {
        g_object_unref(states);
        return;
    }
    char* role = role_of(accessible);
    char* raw_name = atspi_accessible_get_name(accessible, NULL);
    char* name = one_line(raw_name);
    /* The innermost: the toolkit's containers of the page say they hold the focus too. */
    if (atspi_state_set_contains(states, ATSPI_STATE_FOCUSED)) {
        if (w->focused != NULL)
            g_object_unref(w->focused);
        w->focused = g_object_ref(accessible);
    }
    if (w->print) {
        char* text = own_text(accessible);
        printf("%*s%s \"%s\"%s%s%s%s%s%s\n", depth * 2, "", role, name,
               atspi_state_set_contains(states, ATSPI_STATE_FOCUSABLE) ? " focusable" : "",
               atspi_state_set_contains(states, ATSPI_STATE_FOCUSED) ? " focused" : "",
               atspi_state_set_contains(states, ATSPI_STATE_SHOWING) ? "" : " hidden",
               text != NULL ? " text=\"" : "", text != NULL ? text : "", text != NULL ? "\"" : "");
        g_free(text);
    } else if (w->role != NULL && strcmp(w->role, role) == 0 && name_matches(w->name, name)) {
        if (w->seen == w->wanted)
            w->found = g_object_ref(accessible);
        w->seen++;
    }
    g_free(role);
    g_free(raw_name);
    g_free(name);
    g_object_unref(states);
    int children = atspi_accessible_get_child_count(accessible, NULL);
    for (int i = 0; i < children; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, NULL);
        if (child != NULL) {
            walk(child, depth + 1, w);
            g_object_unref(child);
        }
    }
}

/* Walks every frame titled `title`. */
static void walk_frames(Walk* w) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    atspi_accessible_clear_cache(desktop);
    int apps = atspi_accessible_get_child_count(desktop, NULL);
    for (int a = 0; a < apps; ++a) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, a, NULL);
        if (app == NULL)
            continue;
        int windows = atspi_accessible_get_child_count(app, NULL);
        for (int i = 0; i < windows; ++i) {
            AtspiAccessible* frame = atspi_accessible_get_child_at_index(app, i, NULL);
            if (frame == NULL)
                continue;
            char* name = atspi_accessible_get_name(frame, NULL);
            if (name != NULL && strcmp(name, title) == 0)
                walk(frame, 0, w);
            g_free(name);
            g_object_unref(frame);
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
}

static AtspiAccessible* find(const char* role, const char* name, int index) {
    Walk w = {role, name, index, 0, NULL, 0, NULL};
    walk_frames(&w);
    if (w.focused)
        g_object_unref(w.focused);
    return w.found;
}

static void command(char* line) {
    char* words[6] = {0};
    int n = 0;
    for (char *save = NULL, *word = strtok_r(line, "\t", &save); word != NULL && n < 6;
         word = strtok_r(NULL, "\t", &save))
        words[n++] = word;
    if (n == 0)
        return;
    GError* error = NULL;
    if (strcmp(words[0], "tree") == 0) {
        Walk w = {NULL, NULL, -1, 0, NULL, 1, NULL};
        walk_frames(&w);
        if (w.focused)
            g_object_unref(w.focused);
        printf("done\n");
    } else if (strcmp(words[0], "focused") == 0) {
        Walk w = {NULL, NULL, -1, 0, NULL, 0, NULL};
        walk_frames(&w);
        if (w.focused != NULL) {
            char* role = role_of(w.focused);
            char* raw_name = atspi_accessible_get_name(w.focused, NULL);
            char* name = one_line(raw_name);
            printf("focused %s\t%s\n", role, name);
            g_free(role);
            g_free(raw_name);
            g_free(name);
            g_object_unref(w.focused);
        }
        printf("done\n");
    } else if (strcmp(words[0], "count") == 0 && n == 3) {
        Walk w = {words[1], words[2], -1, 0, NULL, 0, NULL};
        walk_frames(&w);
        if (w.focused)
            g_object_unref(w.focused);
        printf("count %d\ndone\n", w.seen);
    } else if ((strcmp(words[0], "press") == 0 || strcmp(words[0], "focus") == 0) && n >= 3) {
        AtspiAccessible* target = find(words[1], words[2], n > 3 ? atoi(words[3]) : 0);
        if (target == NULL) {
            printf("failed no such accessible\n");
        } else {
            gboolean done = FALSE;
            if (words[0][0] == 'p') {
                AtspiAction* action = atspi_accessible_get_action_iface(target);
                done = action != NULL && atspi_action_do_action(action, 0, &error);
                if (action)
                    g_object_unref(action);
            } else {
                AtspiComponent* component = atspi_accessible_get_component_iface(target);
                done = component != NULL && atspi_component_grab_focus(component, &error);
                if (component)
                    g_object_unref(component);
            }
            if (done)
                printf("done\n");
            else
                printf("failed %s\n", error ? error->message : "not done");
            g_object_unref(target);
        }
    } else if (strcmp(words[0], "attributes") == 0 && n >= 4) {
        AtspiAccessible* target = find(words[1], words[2], n > 4 ? atoi(words[4]) : 0);
        AtspiText* text = target ? atspi_accessible_get_text_iface(target) : NULL;
        if (text == NULL) {
            printf("failed no such text\n");
        } else {
            gint start = 0, end = 0;
            GHashTable* attributes =
                atspi_text_get_attribute_run(text, atoi(words[3]), FALSE, &start, &end, &error);
            if (attributes == NULL) {
                printf("failed %s\n", error ? error->message : "no answer");
            } else {
                printf("attributes %u %d..%d\ndone\n", g_hash_table_size(attributes), start, end);
                g_hash_table_unref(attributes);
            }
            g_object_unref(text);
        }
        if (target)
            g_object_unref(target);
    } else {
        printf("failed unknown command\n");
    }
    g_clear_error(&error);
    fflush(stdout);
}

static gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer loop) {
    (void)condition;
    char* line = NULL;
    gsize length = 0;
    GIOStatus status = g_io_channel_read_line(channel, &line, &length, NULL, NULL);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_main_loop_quit(loop);
        return G_SOURCE_REMOVE;
    }
    if (line != NULL) {
        g_strchomp(line);
        command(line);
        g_free(line);
    }
    return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: vakr-e2e-atspi TITLE\n");
        return 2;
    }
    title = argv[1];
    if (atspi_init() > 1) {
        fprintf(stderr, "vakr-e2e-atspi: no accessibility bus\n");
        return 1;
    }
    AtspiEventListener* listener = atspi_event_listener_new(on_event, NULL, NULL);
    const char* types[] = {"object:announcement", "object:state-changed:focused"};
    for (size_t i = 0; i < sizeof types / sizeof types[0]; ++i) {
        GError* error = NULL;
        if (!atspi_event_listener_register(listener, types[i], &error)) {
            fprintf(stderr, "vakr-e2e-atspi: cannot listen to %s: %s\n", types[i],
                    error ? error->message : "?");
            return 1;
        }
    }
    GMainLoop* loop = g_main_loop_new(NULL, FALSE);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, on_input, loop);
    printf("ready\n");
    fflush(stdout);
    g_main_loop_run(loop);
    g_io_channel_unref(input);
    g_object_unref(listener);
    g_main_loop_unref(loop);
    return atspi_exit();
}
