/*
 * Pins the behaviour of the list, string list, locked list and persistent base classes, along with
 * the assertion macro. Failures are checked by catching the exception and comparing its exact
 * message, so rewording a message breaks these tests. Each test builds its own objects, so none
 * depends on another having run.
 */
#include "base/classes.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/exceptions.h"
#include "test_helpers.h"

namespace glim {
namespace {

std::string ListErrorOf(const std::function<void()>& f) { return test::MessageOf<EListError>(f); }

TEST(ListTest, OutOfBoundsAccessRaisesWithTheIndex) {
    TList list;
    int a = 1, b = 2;
    list.Add(&a);
    list.Add(&b);
    EXPECT_EQ(ListErrorOf([&] { list.Get(2); }), "List index out of bounds (2)");
    EXPECT_EQ(ListErrorOf([&] { list.Get(-1); }), "List index out of bounds (-1)");
    EXPECT_EQ(ListErrorOf([&] { list.Delete(5); }), "List index out of bounds (5)");
    EXPECT_EQ(ListErrorOf([&] { list.Insert(3, &a); }), "List index out of bounds (3)");
    list.Insert(2, &a);  // inserting at Count appends
    EXPECT_EQ(list.Count(), 3);
    // The list is now a, b, a: Remove returns the index it removed from, or -1 once b is gone, and
    // IndexOf finds the first a.
    EXPECT_EQ(list.Remove(&b), 1);
    EXPECT_EQ(list.Remove(&b), -1);
    EXPECT_EQ(list.IndexOf(&a), 0);

    TStringList strings;
    EXPECT_EQ(ListErrorOf([&] { strings.Strings(0); }), "List index out of bounds (0)");
}

TEST(StringListTest, SortsWithoutRegardToCaseAndSplitsText) {
    TStringList s;
    for (const char* name : {"b.png", "A.jpg", "a.gif", "C.bmp"}) s.Add(name);
    s.Sort();
    // An ordinal sort would put A.jpg and C.bmp first. The last line gets a line break too.
    EXPECT_EQ(s.Text(), "a.gif\r\nA.jpg\r\nb.png\r\nC.bmp\r\n");
    EXPECT_EQ(s.IndexOf("c.BMP"), 3);
    s.SetText("one\r\ntwo\nthree\rfour");
    // CR LF counts as one break, otherwise an empty fifth string would appear.
    ASSERT_EQ(s.Count(), 4);
    EXPECT_EQ(s[3], "four");
}

TEST(ThreadListTest, LockIsRecursiveAndGuardsMembership) {
    TThreadList list;
    // Only the addresses are used, so the values stay unset.
    int items[100];
    std::thread other([&] {
        for (int& i : items) list.Add(&i);
    });
    {
        TThreadListLock lock(list);
        TList* inner = list.LockList();  // the same thread may lock again
        EXPECT_EQ(inner, &*lock);
        list.UnlockList();
    }
    // Joined after the lock's scope ends, since waiting while holding it could block the adding
    // thread forever.
    other.join();
    EXPECT_EQ(list.Count(), 100);
    list.Remove(&items[0]);
    EXPECT_EQ(list.Count(), 99);
}

TEST(PersistentTest, AssignWithoutSupportRaisesConvertError) {
    TPersistent a, b;
    try {
        a.Assign(&b);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TPersistent to a TPersistent");
    }
}

TEST(AssertTest, MessageNamesFileAndLine) {
    try {
        GLIM_ASSERT(1 + 1 == 3, "Bitmap must be at least 3x3");
        FAIL();
    } catch (const EAssertionFailed& e) {
        // The 4 is the distance from this __LINE__ up to the assertion, so lines added between
        // them must change it.
        EXPECT_EQ(e.Message(), std::string("Bitmap must be at least 3x3 (") + __FILE__ + ", line " +
                                   std::to_string(__LINE__ - 4) + ")");
    }
}

}  // namespace
}  // namespace glim
