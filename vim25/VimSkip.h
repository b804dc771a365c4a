#pragma once

// Fast skipping of element content that the vim25 declarations leave out.
//
// A vCenter reply holds far more than we declare (every device, every setting of a host), and gSOAP skips
// each undeclared element by reading its content one character at a time through its tokenizer. These
// functions skip that content on gSOAP's raw input buffer instead, scanning for '<' and counting nesting
// across start, end and self-closing tags, quoted attribute values, comments, CDATA sections, processing
// instructions and every refill of the buffer. Refills go through soap_recv, so the reply bounds of the
// context (recv_maxlength) hold as before.
//
// They stop in front of the element's own end tag, which gSOAP then reads with its usual level and
// namespace book-keeping. Where the state of the context is not the plain one they expect, they consume
// nothing and leave the skipping to gSOAP. At the end of the input they stop with everything consumed, so
// gSOAP reports its usual end-of-input error.
//
// Every unit that includes this header must be compiled with the gSOAP library's flags (see VimBinding.h).

#include "stdsoap2.h"

// Skips the rest of the content of the element whose start tag has just been read (by soap_peek_element
// or soap_element_begin_in, with soap->body set and nothing peeked or read ahead since), up to the '<' of
// its end tag. soap_element_end_in or soap_ignore then reads the end tag. Always returns SOAP_OK: an error
// in the skipped content shows when gSOAP reads on.
int vimSkipContent(struct soap* soap);

// The same skipping for a reader that consumed the start tag on the raw input itself, so gSOAP has not
// set soap->body: the caller has checked the plain state (nothing peeked or read ahead, no CDATA or DOM
// mode) and that the tag has content.
void vimSkipRawContent(struct soap* soap);

// The context's `fignore` callback (VimBinding installs it): skips an undeclared element's content with
// vimSkipContent. An element marked mustUnderstand is still refused (SOAP_MUSTUNDERSTAND), as gSOAP does
// without a callback.
int vimIgnoreElement(struct soap* soap, const char* tag);
