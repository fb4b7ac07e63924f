/*
 * Registers the three test message patterns under their ids in a library message table.
 */
#include "testmessages.h"

namespace exctest {
namespace {

const TarnLib301::SResMessage kPatterns[] = {
    {kTwoArgs, u"A(%1,%2)"},
    {kOneArg, u"B(%1)"},
    {kNoArgs, u"C"},
};
const TarnLib301::SResMessageTable kRegistered(0, kPatterns);

}  // namespace
}  // namespace exctest
