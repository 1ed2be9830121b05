// The plug-in's editor as a host shows it: opened in a window, resized by the
// host, closed, and its scale found again in the per-user settings file and
// by the next instance's editor.

#include "HostedDorla.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>

using namespace dorla::host;

namespace
{

/** Points HOME at a fresh folder while it lives, so that the settings file
    the plug-in reads and writes starts out missing. */
class TemporaryHome
{
public:
    TemporaryHome()
        // A unique name: test binaries run in parallel, and a name that is
        // merely unused when checked could be taken by two of them.
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("dorla-home-" + juce::Uuid().toString())),
          previous (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
    {
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::File settingsFile() const { return folder.getChildFile (".config/dorla/Settings.xml"); }

private:
    juce::File folder;
    juce::String previous;
};

/** Puts an X error handler in place while it lives, as every JUCE-based
    host application has: JUCE installs its own only in a GUI application,
    not in this console program, and without one Xlib ends the process on
    the first harmless error (such as asking for the window-manager state of
    a window on a display that runs no window manager, as under Xvfb). */
class XErrorsTolerated
{
public:
    XErrorsTolerated()
    {
        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
            setHandler = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler"));

        if (setHandler != nullptr)
            previous = setHandler (&ignore);
    }

    ~XErrorsTolerated()
    {
        if (setHandler != nullptr)
            setHandler (previous);
    }

private:
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);

    static int ignore (void*, void*) { return 0; }

    SetHandler setHandler = nullptr;
    Handler previous = nullptr;
};

/** The uiScale attribute of the settings file, or -1 when there is none. */
double savedScale (const juce::File& settings)
{
    const auto xml = juce::XmlDocument::parse (settings);
    return xml == nullptr ? -1.0 : xml->getDoubleAttribute ("uiScale", -1.0);
}

/** A host window around a plug-in editor, as a DAW shows it. */
struct EditorWindow
{
    explicit EditorWindow (juce::AudioProcessorEditor& editor)
        : window ("dorla", juce::Colours::black, 0, true)
    {
        window.setUsingNativeTitleBar (false);
        window.setContentNonOwned (&editor, true);
        window.setVisible (true);
    }

    ~EditorWindow() { window.clearContentComponent(); }

    juce::DocumentWindow window;
};

} // namespace

TEST (HostEditor, OpensResizesClosesAndRemembersItsScale)
{
    const TemporaryHome home;
    const XErrorsTolerated xErrors;

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    {
        EditorWindow window (*editor);
        pumpUntil ([&] { return editor->isShowing(); }, 2000);
        ASSERT_TRUE (editor->isShowing());
        pumpUntil ([] { return false; }, 300); // the plug-in's first paints and meter ticks

        // A fresh user gets scale 1, or less on a small screen; the aspect is fixed.
        const int openWidth = editor->getWidth();
        EXPECT_GE (openWidth, 582);
        EXPECT_LE (openWidth, 832);
        EXPECT_NEAR ((double)openWidth / editor->getHeight(), 832.0 / 536.0, 0.01);

        // The host makes the editor larger; the plug-in keeps its aspect.
        editor->setSize (1000, 644);
        pumpUntil ([] { return false; }, 200);
        EXPECT_NEAR (editor->getWidth(), 1000, 2);
        EXPECT_NEAR (editor->getHeight(), 644, 2);
        EXPECT_FALSE (home.settingsFile().exists()) << "the scale is saved only 800 ms after the last resize";
    }

    // Closing the editor less than 800 ms after the resize saves at once.
    editor.reset();
    const double saved = savedScale (home.settingsFile());
    EXPECT_NEAR (saved, 1.2017, 0.002);

    // Another instance starts from the remembered scale, where the screen
    // has room for it (the editor never opens larger than the screen fits).
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const bool roomy = display->userArea.getHeight() * 0.85 >= 645 && display->userArea.getWidth() * 0.92 >= 1001;

    auto second = createInstance();
    ASSERT_NE (second, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> reopened (second->createEditorIfNeeded());
    ASSERT_NE (reopened, nullptr);
    {
        EditorWindow window (*reopened);
        pumpUntil ([&] { return reopened->isShowing(); }, 2000);
        pumpUntil ([] { return false; }, 200);
        if (roomy)
        {
            EXPECT_NEAR (reopened->getWidth(), 1000, 2);
            EXPECT_NEAR (reopened->getHeight(), 644, 2);
        }
    }
    reopened.reset();
    second.reset();
    instance.reset();

    // Nothing was resized in the second editor: the file is as the first left it.
    EXPECT_DOUBLE_EQ (savedScale (home.settingsFile()), saved);
}
