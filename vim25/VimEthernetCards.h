#pragma once

// The Ethernet cards among a virtual machine's devices: what ns2__VirtualHardware::device holds.
//
// A VM has a dozen devices (controllers, disks, keyboard, video card, ...) and the library reads only its
// network cards, so the decoder of VirtualHardware.device (VimEthernetCardsSerializer.cpp) keeps the
// elements whose xsi:type names ns2__VirtualEthernetCard or a class derived from it, each decoded in full
// as its class, in document order, and skips every other <device> element whole (its content on the raw
// input, VimSkip.h). A device without an xsi:type is not a card. Encoding writes the cards as
// <device xsi:type="...">.
//
// vim25.h declares this type to soapcpp2 as VimEthernetCardList; the generated code includes this header.

#include <vector>

class ns2__VirtualEthernetCard;

struct VimEthernetCards {
  std::vector<ns2__VirtualEthernetCard*> cards;
};
