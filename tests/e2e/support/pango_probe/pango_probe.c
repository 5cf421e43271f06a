/* A GTK 3 program that is already running when fonts change: every 200 ms it lists the font
 * families Pango knows and prints those that begin with the prefix given as its argument, as one
 * line "families <milliseconds since the epoch> <name>|<name>...", whenever that list changes
 * (and once at start), and "timestamp <milliseconds> <value>" at each change of the settings
 * daemon's Fontconfig/Timestamp. It reacts to the daemon the way every GTK 3 program does. Its
 * first line says whether a settings daemon served the display when it started:
 * "xsettings <milliseconds> 1" (or 0); a toolkit started before the daemon does not hear of it. */

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* prefix = "";
static char* last = NULL;

static int compare_names(const void* a, const void* b) {
    return strcmp(*(const char* const*)a, *(const char* const*)b);
}

static gboolean list_families(gpointer data) {
    (void)data;
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoFontFamily** families = NULL;
    int count = 0;
    pango_font_map_list_families(map, &families, &count);
    const char** names = g_new0(const char*, count + 1);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const char* name = pango_font_family_get_name(families[i]);
        if (g_str_has_prefix(name, prefix))
            names[kept++] = name;
    }
    qsort(names, (size_t)kept, sizeof *names, compare_names);
    char* line = g_strjoinv("|", (char**)names);
    if (last == NULL || strcmp(line, last) != 0) {
        printf("families %" G_GINT64_FORMAT " %s\n", g_get_real_time() / 1000, line);
        fflush(stdout);
        g_free(last);
        last = line;
    } else {
        g_free(line);
    }
    g_free(names);
    g_free(families);
    return G_SOURCE_CONTINUE;
}

static void on_timestamp(GObject* settings, GParamSpec* spec, gpointer data) {
    (void)spec;
    (void)data;
    guint stamp = 0;
    g_object_get(settings, "gtk-fontconfig-timestamp", &stamp, NULL);
    printf("timestamp %" G_GINT64_FORMAT " %u\n", g_get_real_time() / 1000, stamp);
    fflush(stdout);
}

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "pango-probe: cannot open the display\n");
        return 2;
    }
    if (argc > 1)
        prefix = argv[1];
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const Window manager =
        XGetSelectionOwner(display, XInternAtom(display, "_XSETTINGS_S0", False));
    printf("xsettings %" G_GINT64_FORMAT " %d\n", g_get_real_time() / 1000, manager != None);
    fflush(stdout);
    GtkSettings* settings = gtk_settings_get_default();
    g_signal_connect(settings, "notify::gtk-fontconfig-timestamp", G_CALLBACK(on_timestamp), NULL);
    list_families(NULL);
    g_timeout_add(200, list_families, NULL);
    gtk_main();
    return 0;
}
