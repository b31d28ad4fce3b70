.pragma library

// Numbers typed into the views are kept as texts; these turn them into the integers the channel slots take.

// A hexadecimal text (at most eight digits) as a signed 32-bit integer with the same bits, so that "FFFFFFFF"
// reaches an int parameter as 0xFFFFFFFF rather than being clipped. An empty text counts as 0.
function hexTextToInt32(text) {
    var value = parseInt(text, 16);
    return isNaN(value) ? 0 : value | 0;
}

// A decimal text of milliseconds; an empty text counts as 0.
function decimalTextToInt(text) {
    var value = parseInt(text, 10);
    return isNaN(value) ? 0 : value;
}

// The local path of a file URL as a file dialog or a drop gives it, with escaped characters (spaces,
// non-ASCII letters, "#", "%") restored. Only the scheme and an empty or "localhost" host are taken off, so
// "file:///home/u/x.bit" gives "/home/u/x.bit", not "home/u/x.bit". A text that is not a file URL is
// returned unchanged.
function localPathFromUrl(url) {
    var text = String(url);
    var match = /^file:\/\/(localhost)?(\/.*)$/i.exec(text);
    if (match === null)
        return text;
    try {
        return decodeURIComponent(match[2]);
    } catch (e) {
        return match[2];
    }
}
