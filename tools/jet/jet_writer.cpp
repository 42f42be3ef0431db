// The Jet writer arrives here.
