// The editor window: opening size with the screen fit, stretch and letterbox
// layout, the scale it publishes, the deferred save to the settings file, the
// guard against restores while it is open, and the corner resizer's look.

#include "UiTestSupport.h"

#include "ui/DorlaEditor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dorla::test
{
namespace
{

TEST (EditorOpeningSize, ScreenFitForDisplayCases)
{
    struct Case
    {
        const char* label;
        float storedScale;
        std::optional<juce::Rectangle<int>> userArea;
        int width, height;
    };
    // Each expected size is 832 by 536 times a scale, rounded. The scale is the stored one, capped
    // by the fit to the area (0.92 of its width and 0.85 of its height over the design size) and
    // floored at 0.7. On 1024 by 700 the height fit is 700 * 0.85 / 536 = 1.1101, below the width
    // fit of 1.1323, which gives 924 by 595. With no display, the stored 1.3 gives 1081.6 by
    // 696.8, rounded to 1082 by 697.
    const Case cases[] = {
        { "scale 1 fits a 1920 by 1040 area", 1.0f, juce::Rectangle<int> (0, 0, 1920, 1040), 832, 536 },
        // 1040 * 0.85 / 536 = 1.64925 limits the height.
        { "scale 2 on 1920 by 1040", 2.0f, juce::Rectangle<int> (0, 0, 1920, 1040), 1372, 884 },
        { "scale 2 on 1024 by 700", 2.0f, juce::Rectangle<int> (0, 0, 1024, 700), 924, 595 },
        // The fit of 0.634 lies below the floor: the floor wins, and a smaller
        // stored scale does not grow.
        { "scale 2 on 640 by 400", 2.0f, juce::Rectangle<int> (0, 0, 640, 400), 582, 375 },
        { "scale 1.5 on 640 by 400", 1.5f, juce::Rectangle<int> (0, 0, 640, 400), 582, 375 },
        { "scale 0.7 on 640 by 400", 0.7f, juce::Rectangle<int> (0, 0, 640, 400), 582, 375 },
        { "scale 0.7 on a large area", 0.7f, juce::Rectangle<int> (0, 0, 3840, 2100), 582, 375 },
        { "scale 2 on a large area", 2.0f, juce::Rectangle<int> (100, 0, 3840, 2100), 1664, 1072 },
        // The width can limit too: 800 * 0.92 / 832 = 0.88462.
        { "narrow tall area", 1.5f, juce::Rectangle<int> (0, 0, 800, 1600), 736, 474 },
        { "no display known", 1.3f, std::nullopt, 1082, 697 },
        { "an empty user area is ignored", 1.3f, juce::Rectangle<int> (0, 0, 0, 1040), 1082, 697 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // fitOpeningScale chooses the scale and editorBoundsForScale turns it into pixel bounds.
        // Only the width and height are compared, not the position.
        const auto bounds = editorBoundsForScale (fitOpeningScale (c.storedScale, c.userArea));
        EXPECT_EQ (bounds.getWidth(), c.width);
        EXPECT_EQ (bounds.getHeight(), c.height);
    }
}

TEST (EditorLayout, StretchWithinOnePercentElseLetterbox)
{
    struct Case
    {
        const char* label;
        int width, height;
        bool letterboxed;
        float scale;
        float offsetX, offsetY;
    };
    // When the two axis factors are within one percent, each axis keeps its own factor and the
    // published scale is their geometric mean: 1000/832 = 1.20192 and 644/536 = 1.20149 give
    // 1.20171. Otherwise the smaller factor applies to both axes and the face is centred. For 1200
    // by 700 that factor is 1.30597, the face is 1086.57 wide, and the offset is (1200 - 1086.57)
    // / 2 = 56.716.
    const Case cases[] = {
        { "design size", 832, 536, false, 1.0f, 0.0f, 0.0f },
        { "user resize 1000 by 644", 1000, 644, false, 1.20171f, 0.0f, 0.0f },
        { "minimum size", 582, 375, false, 0.69957f, 0.0f, 0.0f },
        { "host-imposed 1200 by 700", 1200, 700, true, 1.30597f, 56.716f, 0.0f },
        { "host-imposed tall 832 by 700", 832, 700, true, 1.0f, 0.0f, 82.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto layout = layoutFace (c.width, c.height);
        ASSERT_TRUE (layout.has_value());
        EXPECT_EQ (layout->letterboxed, c.letterboxed);
        EXPECT_NEAR (layout->scale, c.scale, 1.0e-5f);
        EXPECT_NEAR (layout->transform.getTranslationX(), c.offsetX, 1.0e-3f);
        EXPECT_NEAR (layout->transform.getTranslationY(), c.offsetY, 1.0e-3f);

        // The face's corners land inside the editor, the far one on its edge
        // in the stretched direction(s).
        float x = 832.0f, y = 536.0f;
        // Maps the face's far corner, (832, 536), into editor pixels.
        layout->transform.transformPoint (x, y);
        EXPECT_LE (x, (float)c.width + 1.0e-3f);
        EXPECT_LE (y, (float)c.height + 1.0e-3f);
        // Adding the offset back checks that the corner sits on the edge along the filled axis.
        // For 1200 by 700, x = 56.716 + 1086.57, and x - 1200 + 56.716 = 0.
        EXPECT_TRUE (std::abs (x - (float)c.width + c.offsetX) < 1.0e-3f ||
                     std::abs (y - (float)c.height + c.offsetY) < 1.0e-3f);
    }

    // A zero or negative dimension yields no layout at all.
    EXPECT_FALSE (layoutFace (0, 536).has_value());
    EXPECT_FALSE (layoutFace (832, -1).has_value());
}

class Editor : public ::testing::Test
{
protected:
    void SetUp() override { processor = freshProcessor(); }

    // The editor is destroyed before the processor it was built on. The settings file is deleted
    // after that, because destroying the editor can still write it.
    void TearDown() override
    {
        editor.reset();
        processor.reset();
        getSettingsFile().deleteFile();
    }

    void open() { editor = std::make_unique<DorlaEditor> (*processor); }

    /** The scale text in the settings file, empty when there is no file. */
    static juce::String savedScaleText()
    {
        // A missing or unparseable file gives a null document, and so an empty string.
        const auto xml = juce::XmlDocument::parse (getSettingsFile());
        return xml == nullptr ? juce::String() : xml->getStringAttribute ("uiScale");
    }

    std::unique_ptr<DorlaProcessor> processor;
    std::unique_ptr<DorlaEditor> editor;
};

TEST_F (Editor, OpensAtTheStoredScaleWithinTheDisplayAndStoresNothing)
{
    processor->uiScale = 1.0f;
    open();

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    // The expectation repeats the same fit against the primary display's user area, so it holds on
    // whatever display the test runs on.
    const auto expected = editorBoundsForScale (fitOpeningScale (1.0f, display->userArea));
    EXPECT_EQ (editor->getWidth(), expected.getWidth());
    EXPECT_EQ (editor->getHeight(), expected.getHeight());

    // The sizes set while constructing are not the user's: the scale stays
    // as stored and no save is pending.
    EXPECT_FLOAT_EQ (processor->uiScale.load(), 1.0f);
    // Sizes set during construction start no save countdown.
    EXPECT_FALSE (editor->isTimerRunning());
    EXPECT_TRUE (processor->editorOpen.load());

    editor.reset();
    EXPECT_FALSE (processor->editorOpen.load());
    // editorOpen is true only while an editor exists. With no user resize, closing writes no file.
    EXPECT_FALSE (getSettingsFile().exists());
}

TEST_F (Editor, MinimumScaleOpensAtTheMinimumSizeOnAnyDisplay)
{
    // 0.7 is the floor, so 832 and 536 times 0.7 (582.4 and 375.2) round to 582 by 375 whatever
    // the display.
    processor->uiScale = 0.7f;
    open();
    EXPECT_EQ (editor->getWidth(), 582);
    EXPECT_EQ (editor->getHeight(), 375);
}

TEST_F (Editor, IsFramedWithLimitsAspectAndCornerLook)
{
    open();

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The limits are the design size times 0.7 and times 2.0, and the aspect ratio is fixed at the
    // design's.
    EXPECT_EQ (constrainer->getMinimumWidth(), 582);
    EXPECT_EQ (constrainer->getMinimumHeight(), 375);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1664);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1072);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 832.0 / 536.0);

    EXPECT_TRUE (editor->isResizable());
    EXPECT_NE (dynamic_cast<DorlaEditor::CornerLook*> (&editor->getLookAndFeel()), nullptr);
    EXPECT_EQ (editor->getFace().getParentComponent(), editor.get());
    EXPECT_EQ (editor->getFace().getBounds(), juce::Rectangle<int> (0, 0, 832, 536));
}

TEST_F (Editor, ResizeStretchesPublishesTheScaleAndSavesItLater)
{
    open();
    // A resize after opening publishes the scale at once and starts an 800 ms save countdown. The
    // file appears only when the countdown fires.
    editor->setSize (1000, 644);

    EXPECT_NEAR (processor->uiScale.load(), 1.20171f, 1.0e-5f);
    const auto t = editor->getFace().getTransform();
    EXPECT_FLOAT_EQ (t.mat00, 1000.0f / 832.0f);
    EXPECT_FLOAT_EQ (t.mat11, 644.0f / 536.0f);
    EXPECT_FLOAT_EQ (t.getTranslationX(), 0.0f);
    EXPECT_FLOAT_EQ (t.getTranslationY(), 0.0f);
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 800);
    EXPECT_FALSE (getSettingsFile().exists());

    // Calling timerCallback directly performs the save without waiting. It writes the scale with
    // four decimals and stops the timer.
    editor->timerCallback(); // 800 ms later
    EXPECT_EQ (savedScaleText(), "1.2017");
    EXPECT_FALSE (editor->isTimerRunning());
}

TEST_F (Editor, TheMinimumSizeStoresTheScaleRaisedTo07)
{
    open();
    editor->setSize (1000, 644);
    editor->setSize (582, 375); // sqrt (0.69952 * 0.69963) = 0.69957
    // The measured 0.69957 is published and saved as the 0.7 floor.
    EXPECT_FLOAT_EQ (processor->uiScale.load(), 0.7f);
    editor->timerCallback();
    EXPECT_EQ (savedScaleText(), "0.7000");
}

TEST_F (Editor, ALetterboxedFaceIsCentredBetweenBackgroundBands)
{
    open();
    editor->setSize (1200, 700);

    EXPECT_NEAR (processor->uiScale.load(), 1.30597f, 1.0e-5f);
    const auto t = editor->getFace().getTransform();
    EXPECT_NEAR (t.getTranslationX(), 56.716f, 1.0e-3f);
    EXPECT_FLOAT_EQ (t.getTranslationY(), 0.0f);

    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
    const juce::Colour band (0xff09070a);
    // The bands at each side are about 56.7 pixels wide, so x = 20 and x = 1180 fall in them and x
    // = 600 falls inside the face.
    EXPECT_EQ (snapshot.getPixelAt (20, 350), band);
    EXPECT_EQ (snapshot.getPixelAt (1180, 350), band);
    EXPECT_NE (snapshot.getPixelAt (600, 350), band); // the face
}

TEST_F (Editor, ABurstOfResizesIsSavedOnce)
{
    open();

    // Every resize restarts the countdown; nothing is written meanwhile.
    for (int i = 0; i < 20; ++i)
    {
        // Widths run from 850 to 1040, with heights rounded to the design aspect.
        editor->setSize (850 + 10 * i, juce::roundToInt ((850 + 10 * i) * 536.0 / 832.0));
        EXPECT_TRUE (editor->isTimerRunning());
        EXPECT_FALSE (getSettingsFile().exists());
    }

    editor->timerCallback();
    // The save writes whatever scale the last of the twenty resizes published.
    EXPECT_EQ (savedScaleText(), juce::String (processor->uiScale.load(), 4));
    EXPECT_FALSE (editor->isTimerRunning());

    // Nothing further is pending: closing now writes nothing.
    getSettingsFile().deleteFile();
    // The file was deleted just before this, so its absence after destruction shows that closing
    // made no second save.
    editor.reset();
    EXPECT_FALSE (getSettingsFile().exists());
}

TEST_F (Editor, EachResizeRestartsTheSaveCountdownOnTheRealTimer)
{
    open();
    editor->setSize (1000, 644);
    // A predicate that never holds simply runs the message loop for 500 ms, which lets the real
    // timer tick.
    pumpMessagesUntil ([] { return false; }, 500);
    editor->setSize (1100, 709);
    pumpMessagesUntil ([] { return false; }, 500);

    // 1000 ms after the first resize, but only 500 ms after the last one.
    // (How early the framework's timer may fire depends on its thread's last
    // wake-up, so the moment of the save itself is not measured.)
    EXPECT_FALSE (getSettingsFile().exists());

    // Then waits up to 5 s for the deferred save to land on the real timer.
    ASSERT_TRUE (pumpMessagesUntil ([] { return getSettingsFile().exists(); }, 5000));
    EXPECT_EQ (savedScaleText(), juce::String (processor->uiScale.load(), 4));
    EXPECT_FALSE (editor->isTimerRunning());
}

TEST_F (Editor, ClosingWithASavePendingWritesItDuringDestruction)
{
    open();
    editor->setSize (1000, 644);
    ASSERT_FALSE (getSettingsFile().exists());

    // Destroying the editor while the countdown is pending performs the save.
    editor.reset();
    EXPECT_EQ (savedScaleText(), "1.2017");
}

TEST_F (Editor, ARestoredStateKeepsTheEditorsScaleWhileItIsOpen)
{
    juce::MemoryBlock blob;
    {
        auto other = std::make_unique<DorlaProcessor>();
        other->uiScale = 1.5f;
        other->getStateInformation (blob);
    }

    open();
    editor->setSize (1000, 644);
    // The blob carries uiScale 1.5. While the editor is open the restore leaves the editor's
    // 1.20171 in place; once it is closed, the same blob sets 1.5.
    processor->setStateInformation (blob.getData(), (int)blob.getSize());
    EXPECT_NEAR (processor->uiScale.load(), 1.20171f, 1.0e-5f);

    editor.reset();
    processor->setStateInformation (blob.getData(), (int)blob.getSize());
    EXPECT_FLOAT_EQ (processor->uiScale.load(), 1.5f);
}

TEST_F (Editor, ANewEditorOpensAtThePreviousEditorsLastScale)
{
    open();
    editor->setSize (1000, 644);
    editor.reset();

    // The first editor's resize left uiScale at about 1.2017, and the new editor opens at that
    // scale fitted to the display.
    open();
    EXPECT_EQ (editor->getWidth(),
               editorBoundsForScale (
                   fitOpeningScale (processor->uiScale.load(),
                                    juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea))
                   .getWidth());
}

TEST_F (Editor, CreateEditorBuildsTheFaceplateEditor)
{
    // The caller owns the raw pointer it gets back, so the test reports the deletion to the
    // processor and then deletes it.
    auto* created = processor->createEditorIfNeeded();
    EXPECT_NE (dynamic_cast<DorlaEditor*> (created), nullptr);
    processor->editorBeingDeleted (created);
    delete created;
}

TEST (CornerLook, ThreeStrokesWhoseAlphaFollowsTheMouse)
{
    DorlaEditor::CornerLook look;

    auto draw = [&look] (bool over, bool dragging)
    {
        // A transparent ARGB image means each pixel's alpha measures stroke coverage alone.
        juce::Image image (juce::Image::ARGB, 18, 18, true);
        juce::Graphics g (image);
        look.drawCornerResizer (g, 18, 18, over, dragging);
        return image;
    };

    const auto rest = draw (false, false);
    const auto over = draw (true, false);
    const auto dragged = draw (true, true);

    // Pixels centred on the three strokes x + y = 19, 23 and 27, and between them.
    for (int onStroke : { 9, 11, 13 })
    {
        SCOPED_TRACE (onStroke);
        const auto a = rest.getPixelAt (onStroke, onStroke);
        ASSERT_GT (a.getAlpha(), 40);
        EXPECT_EQ (a.getRed(), 255);
        EXPECT_EQ (a.getBlue(), 255);
        // Alpha bytes 82, 153 and 204, times the same coverage.
        EXPECT_NEAR (over.getPixelAt (onStroke, onStroke).getAlpha() / (float)a.getAlpha(), 153.0f / 82.0f, 0.06f);
        EXPECT_NEAR (dragged.getPixelAt (onStroke, onStroke).getAlpha() / (float)a.getAlpha(), 204.0f / 82.0f, 0.06f);
    }

    // These pixel centres lie on x + y = 21 and 25, between the strokes, and on 11 and 33, outside
    // them. They stay fully transparent even while dragging.
    for (auto [x, y] : { std::pair { 10, 10 }, std::pair { 12, 12 }, std::pair { 5, 5 }, std::pair { 16, 16 } })
        EXPECT_EQ (dragged.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
}

} // namespace
} // namespace dorla::test
