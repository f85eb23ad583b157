package Quorix::Template::Plugin::Encoder;
use strict;
use warnings;
use base 'Template::Plugin';
use MIME::Base64 ();
use QuorixReference;
sub new {
    my ($class, $context) = @_;
    $context->define_vmethod(scalar => cached_uri_escape_str => \&QuorixReference::uri);
    $context->define_vmethod(scalar => cached_safe_html_encode_str => \&QuorixReference::html);
    return bless {}, 'Quorix::EncoderObj';
}
package Quorix::EncoderObj;
sub safe_html_encode_str { shift; QuorixReference::html(join '', @_) }
sub base64_encode_str { MIME::Base64::encode_base64($_[1], '') }
1;
