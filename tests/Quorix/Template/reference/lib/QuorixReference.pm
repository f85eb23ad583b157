# The reference engine's side of the comparison: our filters, encoders and the varcache namespace
# written in Perl, so that both engines render the corpus with the same functions.
package QuorixReference;
use strict;
use warnings;
use JSON::PP;

sub html { my $s = shift; return $s unless defined $s; $s =~ s/([&<>"'])/{'&'=>'&amp;','<'=>'&lt;','>'=>'&gt;','"'=>'&quot;',"'"=>'&#39;'}->{$1}/ge; $s }
sub uri { my $s = shift; return $s unless defined $s; $s =~ s/([^A-Za-z0-9\-._~])/sprintf('%%%02X', ord $1)/ge; $s }
sub css {
    my $s = shift;
    $s =~ s/([^0-9A-Za-z\x80-\xff])/ord($1) == 0 ? "\\fffd " : sprintf("\\%x ", ord $1)/ge;
    $s;
}
sub json_dump { JSON::PP->new->canonical->allow_nonref->encode($_[0]) }
sub json_str {
    my $s = shift;
    return 'null' unless defined $s;
    my %esc = ("\x22" => '\\"', "\x5c" => '\\\\', "\n" => '\\n', "\r" => '\\r', "\t" => '\\t', "\f" => '\\f', "\b" => '\\b', '/' => '\\/');
    $s =~ s{([\x22\x5c\n\r\t\f\b/])}{$esc{$1}}g;
    $s =~ s/([\x00-\x07\x0b\x0e-\x1f<\x7f])/sprintf('\\u00%02x', ord $1)/ge;
    return qq{"$s"};
}
sub stringify { my $j = json_dump($_[0]); $j =~ s/</\\u003c/g; $j }

# As Quorix::JSON::SafeDump: every '/' escaped when the text holds a '<' (no "</script>").
sub safe_dump { my $j = json_dump($_[0]); $j =~ s{/}{\\/}g if $j =~ /</; $j }

sub filters { { html => \&html, css => \&css, uri => \&uri, json => \&safe_dump } }

package Quorix::Encoder::Tiny;
sub safe_html_encode_str { QuorixReference::html(@_) }
package Quorix::Encoder::URI;
sub uri_encode_str { QuorixReference::uri(@_) }
package Quorix::JSON;
sub SafeDump { QuorixReference::safe_dump(@_) }

package qVC;
our $S = {};
sub new { bless {}, shift }
sub set { $S->{$_[1]} = $_[2]; '' }
sub clear { $S = {}; return }
sub ident {
    my ($self, $ident) = @_;
    my @list = @$ident;
    if (@list > 3 && $list[2] eq "'set'") {
        my $a = $list[3];
        $a =~ s/^\[\s*//; $a =~ s/\s*\]$//;
        my ($k, $v) = split /, /, $a, 2;
        return "((\$qVC::S->{$k} = $v) && '')";
    }
    my ($pre, $post) = ('', '');
    if (@list >= 4) {
        my %wrap = ("'html'" => 'Quorix::Encoder::Tiny::safe_html_encode_str(', "'uri'" => 'Quorix::Encoder::URI::uri_encode_str(', "'json'" => 'Quorix::JSON::SafeDump(');
        if (my $w = $wrap{ $list[-2] }) { ($pre, $post) = ($w, ')'); splice @list, -2; }
    }
    my $n = int(@list / 2) - 1;
    return $pre . '$qVC::S' . join('', map { "->{$list[2 + 2 * $_]}" } 0 .. $n - 1) . $post;
}
1;
