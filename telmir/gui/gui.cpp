// The GUI library: Qt Widgets on top of the core.
