// A small program that payloads are bound into by the tests; it must still run afterwards.
int main()
{
    return 7;
}
