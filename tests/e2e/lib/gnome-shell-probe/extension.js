// The end-to-end tests read the panel and its menus through
// org.gnome.Shell.Eval, which GNOME Shell answers only in its unsafe mode.
// This extension turns that mode on; it is installed only in the test's own
// shell, under the test's own data folder.
function init() {
    return {
        enable() {
            global.context.unsafe_mode = true;
        },
        disable() {
            global.context.unsafe_mode = false;
        },
    };
}
