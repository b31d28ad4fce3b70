import Qt.labs.settings 1.1

// The values a view remembers for one module, under "Preferences/Modules/<family>/<serial number>/" and then
// `section`. The module is the one published when the view was created, and it stays that module for the
// view's life: the application publishes the next module's family and then its serial number while the
// previous module's view is still loaded, and a category that followed them would write this view's values
// under the next module's keys (and under keys that mix the two) and restore that module's values into it.
Settings {
    // What follows the module in the category, such as "DirectConfiguration/".
    property string section

    // The module's part of the category, taken when the category is first worked out. A plain script object:
    // a binding does not follow what is stored in it, so the category no longer depends on the published
    // module once it has been taken.
    readonly property var loadedFor: ({})

    category: {
        if (loadedFor.prefix === undefined)
            loadedFor.prefix = "Preferences/Modules/" + currentModuleFamily + "/" + currentModuleSerialNumber + "/";
        return loadedFor.prefix + section;
    }
}
