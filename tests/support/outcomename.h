#pragma once

#include "picturedecoder.h"

#include <string>

// A read's outcome by name, so that a failed check says which it was.
inline std::string nameOf(PictureDecoder::Outcome outcome)
{
    switch (outcome) {
    case PictureDecoder::Outcome::Read:
        return "read";
    case PictureDecoder::Outcome::Unreadable:
        return "unreadable";
    case PictureDecoder::Outcome::Stopped:
        return "stopped";
    case PictureDecoder::Outcome::Refused:
        return "refused";
    }
    return "?";
}
