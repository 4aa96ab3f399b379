// quenbly: the desktop application.
#include "platform/gtk/desktop_app.hpp"

int main(int argc, char** argv) { return quenbly::platform::run_desktop_app(argc, argv); }
