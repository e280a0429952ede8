/*
 * Pins down the starting values of QVControl and QVScreen, and the colour text that ColorText
 * reads and writes. That text is &h followed by hex digits for transparency, red, green and blue,
 * where transparency is the opposite of QColor's alpha. Reading is tested through a throwing call
 * and one that returns false, and writing by a round trip.
 */
#include "colortext.h"
#include "qvcontrol.h"
#include "qvscreen.h"
#include "runtimeexception.h"

#include <gtest/gtest.h>

TEST(RecordsTest, NewControlHasItsDefaults)
{
    const QVControl c;
    EXPECT_EQ(c.type, "0");
    EXPECT_TRUE(c.enabled);
    EXPECT_TRUE(c.visible);
    // A braced list in a range-for needs elements of one type, so changing the type of a single
    // field here stops the test from compiling.
    for (qint64 number : { c.fontalign, c.fontsize, c.height, c.left, c.top, c.width, c.delay,
             c.datetime_timestart, c.datetime_timestop, c.id, c.delay_refresh })
        EXPECT_EQ(number, 0);
    for (const QString& text : { c.fontname, c.name, c.value, c.prefix, c.sufix, c.param, c.jsonvalue,
             c.username, c.password, c.datetime_day, c.fontcolor })
        EXPECT_TRUE(text.isEmpty());
    for (bool flag :
        { c.active, c.fontbold, c.fontitalic, c.fontunderline, c.selected, c.image_check, c.resize,
            c.autorefresh, c.control_move, c.control_resize, c.json_check, c.datetime_visible, c.do_refresh })
        EXPECT_FALSE(flag);
    EXPECT_TRUE(c.image.isNull());

    const QVScreen s;
    EXPECT_TRUE(s.name.isEmpty());
    EXPECT_TRUE(s.uniquekey.isEmpty());
    EXPECT_EQ(s.project, 0);
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.height, 0);
    EXPECT_EQ(s.id, 0);
}

TEST(ColorTextTest, ReadsTransparencyRedGreenBlue)
{
    struct Case {
        const char* text;
        QColor colour;
    };
    // Alpha is 255 minus the first byte: 80 hex is 128, giving alpha 127. Short text fills from
    // the right, so "&hff" is opaque blue.
    const Case cases[] = {
        { "&h00ffffff", QColor(255, 255, 255, 255) },
        { "&h00000000", QColor(0, 0, 0, 255) },
        { "&H00FFFFFF", QColor(255, 255, 255, 255) },
        { "&h00FfA0b1", QColor(0xff, 0xa0, 0xb1, 255) },
        { "&h80102030", QColor(0x10, 0x20, 0x30, 255 - 0x80) },
        { "&hff102030", QColor(0x10, 0x20, 0x30, 0) },
        { "&hff", QColor(0, 0, 0xff, 255) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QColor read = ColorText::FromString(QString::fromLatin1(c.text));
        EXPECT_EQ(read.rgba(), c.colour.rgba());
    }
}

TEST(ColorTextTest, RefusesOtherText)
{
    for (const char* text :
        { "", "&h", "ffffff", "#ffffff", "&h00ffffff00", "&hxyz", "&h 00ffffff", "h00ffffff" }) {
        SCOPED_TRACE(text);
        // An arbitrary starting colour, to show that a refused text leaves the caller's value
        // untouched.
        QColor colour(1, 2, 3);
        EXPECT_FALSE(ColorText::tryFromString(QString::fromLatin1(text), &colour));
        EXPECT_EQ(colour, QColor(1, 2, 3));
        try {
            ColorText::FromString(QString::fromLatin1(text));
            ADD_FAILURE() << "no exception";
        } catch (const InvalidArgumentException& e) {
            EXPECT_EQ(e.Message(),
                QString::fromLatin1(text) + " is not a hex color value. Be sure to use the &h prefix.");
        }
    }
}

TEST(ColorTextTest, WritesWhatItReads)
{
    EXPECT_EQ(ColorText::ToString(QColor(255, 255, 255)), "&h00ffffff");
    EXPECT_EQ(ColorText::ToString(QColor(0x12, 0x34, 0x56, 255 - 0x7f)), "&h7f123456");
    // Only lower-case texts with all eight digits can come back unchanged, since writing pads and
    // uses lower case.
    for (const char* text : { "&h00000000", "&h00ffffff", "&h01abcdef", "&hff000001" })
        EXPECT_EQ(
            ColorText::ToString(ColorText::FromString(QString::fromLatin1(text))), QString::fromLatin1(text));
}
